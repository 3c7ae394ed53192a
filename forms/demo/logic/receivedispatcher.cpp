#include "forms/demo/logic/receivedispatcher.h"

#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/replyparser.h"
#include "hex/hexgroups.h"
#include "serial/mscomm.h"
#include "text/codepage.h"
#include "text/textcontrol.h"

#include <QElapsedTimer>
#include <algorithm>
#include <string>

namespace {

// The receive area's text as the display steps leave it, kept apart from the area until they
// are done: the last `m_kept` characters of the text the area had, then what the steps appended.
class ShownText {
public:
    explicit ShownText(TextControl &area) : m_area(area), m_had(area.textLength()), m_kept(m_had) {}

    void appendGroups(QByteArrayView bytes) {
        char16_t group[kHexGroupLength];
        for (char byte : bytes) {
            writehexgroup(static_cast<uint8_t>(byte), group);
            m_appended.append(group, kHexGroupLength);
        }
    }
    void appendCharacters(QByteArrayView bytes, codepage::Decoder &decoder) {
        for (char byte : bytes) {
            const auto value = static_cast<uint8_t>(byte);
            if (value < 0x80 && !decoder.pending()) {
                m_appended.push_back(value); // what the decoder would give, without a call
                continue;
            }
            m_decoded.clear();
            decoder.feed(value, m_decoded);
            m_appended.append(reinterpret_cast<const char16_t *>(m_decoded.constData()),
                              size_t(m_decoded.size()));
        }
    }
    void append(QChar ch) { m_appended.push_back(ch.unicode()); }

    // At 2400 characters or more the text is cut to its last 2100.
    void cut() {
        const qsizetype length = m_kept + appendedLength();
        if (length < receivearea::kCutAt)
            return;
        const qsizetype excess = length - receivearea::kKeep;
        const qsizetype ofOld = std::min(excess, m_kept);
        m_kept -= ofOld;
        m_cutOff += excess - ofOld;
        // What was cut off goes once it is the larger part: a move now and then, not every cut.
        if (m_cutOff > appendedLength()) {
            m_appended.erase(0, size_t(m_cutOff));
            m_cutOff = 0;
        }
    }

    // One write of the area: what is left of its text, then the new text behind it, with the
    // caret at the end.
    void writeBack() {
        if (m_kept < m_had)
            m_area.setText(m_area.Text().right(m_kept));
        m_area.setSelStart(m_area.textLength());
        if (appendedLength() > 0)
            m_area.setSelText(QString::fromUtf16(m_appended.data() + m_cutOff, appendedLength()));
    }

private:
    TextControl &m_area;
    qsizetype m_had;
    qsizetype m_kept;
    qsizetype appendedLength() const { return qsizetype(m_appended.size()) - m_cutOff; }

    std::u16string m_appended; // its first m_cutOff characters were cut off
    qsizetype m_cutOff = 0;
    QString m_decoded; // what the decoder gives for one byte outside ASCII
};

} // namespace

// The display loop: read InputLen bytes (all when 0), append what they show at the end of the
// receive area, cut the area when it reaches 2400 characters, until no byte waits. Nothing
// arrives between its reads (they follow each other in one handler), so the loop takes the
// waiting bytes at once and makes its reads of InputLen from them; it writes the area once.
// The character form decodes one stream, whatever the input mode of each read: a module window
// that switches to binary input must not split a double-byte character.
void displayreceived(MSComm &comm, DemoState &state, TextControl &receiveArea) {
    const QByteArray waiting = comm.takeWaiting();
    const qsizetype readLength = comm.InputLen() > 0 ? comm.InputLen() : waiting.size();
    const bool hexForm = !state.recvmode;
    const bool textInput = comm.InputMode() == MSComm::comInputModeText;
    codepage::Decoder &decoder = comm.textDecoder();
    ShownText shown(receiveArea);
    QByteArrayView read;
    QByteArray readAsText; // what a read in text input mode gives, back in code page bytes
    qsizetype at = 0;
    do {
        read = QByteArrayView(waiting).sliced(at, std::min(readLength, waiting.size() - at));
        at += read.size();
        if (!hexForm) {
            shown.appendCharacters(read, decoder);
        } else if (textInput) {
            readAsText = codepage::toAnsi(decoder.decode(read.toByteArray()));
            shown.appendGroups(readAsText);
        } else {
            shown.appendGroups(read);
        }
        shown.cut();
    } while (at < waiting.size());
    // Nothing reads rxbuf after the display, but the display's rule reads each step into it.
    if (hexForm)
        state.rxbuf = textInput ? readAsText : read.toByteArray();
    shown.writeBack();
}

void endcharacters(MSComm &comm, DemoState &state, TextControl &receiveArea) {
    codepage::Decoder &decoder = comm.textDecoder();
    if (!decoder.pending())
        return;
    const char lead = static_cast<char>(decoder.lead());
    decoder.reset();
    ShownText shown(receiveArea);
    if (state.recvmode)
        shown.append(QChar(QChar::ReplacementCharacter));
    else
        shown.appendGroups(QByteArrayView(&lead, 1));
    shown.cut();
    shown.writeBack();
}

ReceiveTaken dispatchreceive(MSComm &comm, DemoState &state, TextControl &receiveArea,
                             const std::function<void()> &parserStep, int sliceMs) {
    ReceiveTaken took;
    if (comm.CommEvent() != MSComm::comEvReceive)
        return took;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const quint64 taken = comm.bytesTaken();
        const int16_t replystate = state.replystate;
        // DSR is read again, not `else`: DSR rising between the two reads makes a pass that
        // does nothing.
        if (comm.DSRHolding()) {
            parserStep();
            took.replies += endsreply(replystate, state.replystate) ? 1 : 0;
        } else if (!comm.DSRHolding()) {
            displayreceived(comm, state, receiveArea);
            took.payloadBytes += comm.bytesTaken() - taken;
            // What the display took came between a reply's bytes under DSR and the rest of it.
            if (comm.bytesTaken() != taken)
                replycut(comm, state);
        }
        if (comm.InBufferCount() == 0)
            return took;
        // Receive events stopped: what waits belongs to the reply the parser's flush collects.
        if (comm.RThreshold() == 0)
            return took;
        // A pass that neither read nor moved the parser on would do the same again.
        if (comm.bytesTaken() == taken && state.replystate == replystate)
            return took;
        // A long backlog goes on in the next receive event, after the window has had its turn.
        if (sliceMs >= 0 && slice.elapsed() >= sliceMs)
            return took;
    }
}
