#include "forms/demo/receivedispatcher.h"

#include "forms/demo/demostate.h"
#include "hex/hextext.h"
#include "serial/mscomm.h"
#include "text/codepage.h"
#include "text/textcontrol.h"

#include <algorithm>
#include <vector>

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
    // What the steps append; the characters a cut takes away are dropped as it goes.
    std::vector<char16_t> tail(static_cast<size_t>(std::min<qsizetype>(count, 1 << 15) * 3 + 8));
    qsizetype end = 0;
    qsizetype from = 0; // tail[0, from) was cut off
    const auto room = [&](qsizetype needed) {
        if (end + needed <= static_cast<qsizetype>(tail.size()))
            return;
        std::move(tail.begin() + from, tail.begin() + end, tail.begin());
        end -= from;
        from = 0;
        if (end + needed > static_cast<qsizetype>(tail.size()))
            tail.resize(static_cast<size_t>(std::max<qsizetype>(2 * tail.size(), end + needed)));
    };
    QString decoded;
    qsizetype lastStep = 0;
    for (qsizetype at = 0; at < count; at += step) {
        lastStep = at;
        const qsizetype stepEnd = std::min(count, at + step);
        // A byte shows as at most three characters: a group, or U+FFFD and a character.
        room(3 * (stepEnd - at));
        char16_t *out = tail.data();
        const qsizetype before = end;
        for (qsizetype i = at; i < stepEnd; ++i) {
            const auto byte = static_cast<uint8_t>(waiting[i]);
            if (hexForm) {
                out[end] = kHexDigits[byte >> 4];
                out[end + 1] = kHexDigits[byte & 0x0F];
                out[end + 2] = u':';
                end += 3;
            } else if (byte < 0x80 && !decoder.pending()) {
                out[end++] = byte;
            } else {
                decoded.clear();
                decoder.feed(byte, decoded);
                for (QChar ch : decoded)
                    out[end++] = ch.unicode();
            }
        }
        length += static_cast<int>(end - before);
        if (length < receivearea::kCutAt)
            continue;
        const qsizetype live = end - from;
        if (live >= receivearea::kKeep) {
            from = end - receivearea::kKeep;
            kept = 0;
        } else {
            kept = receivearea::kKeep - static_cast<int>(live);
        }
        length = receivearea::kKeep;
    }
    if (hexForm && count > 0)
        state.rxbuf = waiting.sliced(lastStep).toByteArray();
    comm.skip(static_cast<int>(count));

    if (kept < start)
        receiveArea.setText(receiveArea.Text().right(kept));
    receiveArea.setSelStart(receiveArea.textLength());
    if (end > from)
        receiveArea.setSelText(QString::fromUtf16(tail.data() + from, end - from));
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
