#include "forms/demo/receivedispatcher.h"

#include "forms/demo/demostate.h"
#include "hex/hextext.h"
#include "serial/mscomm.h"
#include "toolkit/codepage.h"
#include "toolkit/textcontrol.h"

namespace {

QString hexGroups(const QByteArray &bytes) {
    QString groups;
    groups.reserve(bytes.size() * 3);
    for (char byte : bytes) {
        groups += hextext(static_cast<uint8_t>(byte));
        groups += u':';
    }
    return groups;
}

void appendAtEnd(TextControl &area, const QString &text) {
    area.setSelStart(area.textLength());
    if (!text.isEmpty())
        area.setSelText(text);
}

void cut(TextControl &area) {
    if (area.textLength() < receivearea::kCutAt)
        return;
    area.setText(area.Text().right(receivearea::kKeep));
    area.setSelStart(receivearea::kKeep);
}

} // namespace

void displayreceived(MSComm &comm, DemoState &state, TextControl &receiveArea) {
    do {
        const quint64 before = comm.bytesTaken();
        if (!state.recvmode) {
            const CommInput input = comm.Input();
            if (const auto *bytes = std::get_if<QByteArray>(&input))
                state.rxbuf = *bytes;
            else
                state.rxbuf = codepage::toAnsi(std::get<QString>(input));
            appendAtEnd(receiveArea, hexGroups(state.rxbuf));
        } else {
            receiveArea.setSelStart(receiveArea.textLength());
            const CommInput input = comm.Input();
            const QString text = std::holds_alternative<QString>(input)
                                     ? std::get<QString>(input)
                                     : state.binaryTextDecoder.decode(std::get<QByteArray>(input));
            appendAtEnd(receiveArea, text);
        }
        cut(receiveArea);
        if (comm.bytesTaken() == before)
            return; // nothing could be read: the bytes wait for the next receive event
    } while (comm.InBufferCount() != 0);
}

void dispatchreceive(MSComm &comm, DemoState &state, TextControl &receiveArea,
                     const std::function<void()> &parserStep) {
    if (comm.CommEvent() != MSComm::comEvReceive)
        return;
    for (;;) {
        const quint64 taken = comm.bytesTaken();
        const int16_t replystate = state.replystate;
        if (comm.DSRHolding())
            parserStep();
        else if (!comm.DSRHolding())
            displayreceived(comm, state, receiveArea);
        if (comm.InBufferCount() == 0)
            return;
        // Receive events stopped: what waits belongs to the reply the parser's flush collects.
        if (comm.RThreshold() == 0)
            return;
        // A pass that neither read nor moved the parser on would do the same again.
        if (comm.bytesTaken() == taken && state.replystate == replystate)
            return;
    }
}
