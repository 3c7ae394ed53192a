#include "forms/demo/receivedispatcher.h"

#include "forms/demo/demostate.h"
#include "hex/hextext.h"
#include "serial/mscomm.h"
#include "toolkit/codepage.h"
#include "toolkit/textcontrol.h"

#include <algorithm>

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

namespace {

// Step by step as the reads come: only for hex groups of text read in text input mode, where
// the groups are those of the text's code page bytes.
void displaystepwise(MSComm &comm, DemoState &state, TextControl &receiveArea) {
    do {
        const quint64 before = comm.bytesTaken();
        const CommInput input = comm.Input();
        if (const auto *bytes = std::get_if<QByteArray>(&input))
            state.rxbuf = *bytes;
        else
            state.rxbuf = codepage::toAnsi(std::get<QString>(input));
        appendAtEnd(receiveArea, hexGroups(state.rxbuf));
        cut(receiveArea);
        if (comm.bytesTaken() == before)
            return; // nothing could be read: the bytes wait for the next receive event
    } while (comm.InBufferCount() != 0);
}

void appendGroup(QString &text, uint8_t byte) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const char16_t group[3] = {digits[byte >> 4], digits[byte & 0x0F], u':'};
    text.append(reinterpret_cast<const QChar *>(group), 3);
}

} // namespace

// The display loop reads InputLen bytes a step, appends what they show and cuts the area when
// it reaches 2400 characters; the loop runs until no byte waits. Here the steps run over the
// waiting bytes in place, and the area gets their outcome in two writes: what survives of its
// text, then what the steps appended behind it. The text, the caret and rxbuf end as the steps
// one by one leave them.
void displayreceived(MSComm &comm, DemoState &state, TextControl &receiveArea) {
    const bool hexForm = !state.recvmode;
    const bool textInput = comm.InputMode() == MSComm::comInputModeText;
    if (hexForm && textInput) {
        displaystepwise(comm, state, receiveArea);
        return;
    }
    const QByteArrayView waiting = comm.waitingBytes();
    const qsizetype count = waiting.size();
    const qsizetype step = comm.InputLen() <= 0 ? std::max<qsizetype>(count, 1) : comm.InputLen();
    // One stream of characters, whatever input mode each read came in: a module window that
    // switches to binary input must not split a double-byte character.
    codepage::Decoder &decoder = comm.textDecoder();

    const int start = receiveArea.textLength();
    int kept = start; // of the area's text, the characters that survive the cuts
    int length = start;
    QString appended;
    qsizetype appendedFrom = 0; // the characters before it were cut off
    qsizetype lastStep = 0;
    for (qsizetype at = 0; at < count; at += step) {
        lastStep = at;
        const qsizetype end = std::min(count, at + step);
        const qsizetype before = appended.size();
        for (qsizetype i = at; i < end; ++i) {
            const auto byte = static_cast<uint8_t>(waiting[i]);
            if (hexForm)
                appendGroup(appended, byte);
            else
                decoder.feed(byte, appended);
        }
        length += static_cast<int>(appended.size() - before);
        if (length < receivearea::kCutAt)
            continue;
        const qsizetype live = appended.size() - appendedFrom;
        if (live >= receivearea::kKeep) {
            appendedFrom = appended.size() - receivearea::kKeep;
            kept = 0;
        } else {
            kept = receivearea::kKeep - static_cast<int>(live);
        }
        length = receivearea::kKeep;
        if (appendedFrom > 65536) {
            appended.remove(0, appendedFrom);
            appendedFrom = 0;
        }
    }
    if (hexForm && count > 0)
        state.rxbuf = waiting.sliced(lastStep).toByteArray();
    comm.skip(static_cast<int>(count));

    if (kept < start)
        receiveArea.setText(receiveArea.Text().right(kept));
    receiveArea.setSelStart(receiveArea.textLength());
    if (appended.size() > appendedFrom)
        receiveArea.setSelText(appended.mid(appendedFrom));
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
