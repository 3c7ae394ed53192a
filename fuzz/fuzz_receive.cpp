// Fuzzes the receive path as the main window wires it: the serial control on a scripted port,
// the receive dispatcher with its data display, and the reply parser with its flush. The input is
// a script of what happens around them: bytes arriving in chunks with a DSR level, DSR changing
// between two looks at the line, receive events delivered, the flush timer firing, the receive
// format toggled, module windows shown, closed and loaded hidden by the parser's writes, the user
// selecting in the receive area, and events during a status message box.
//
// A running model of the receive area is kept: every byte that the display takes is rendered by
// the model (hex groups, or characters through a decoder of its own fed the same bytes) and the
// area must hold exactly the model's text after every display step, cut by the same rule.

#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "forms/demo/logic/replyparser.h"
#include "fuzzscript.h"
#include "hex/hextext.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"
#include "serial/opencomport.h"
#include "serial/portregistry.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"
#include "text/codepage.h"
#include "text/textcontrol.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString()) {
    fuzzFail("fuzz_receive", what, detail);
}

QString tailOf(const QString &text) {
    return text.size() > 60 ? QStringLiteral("...") + text.right(60) : text;
}

using Script = ScriptReader;

// The scripted port with DSR changes scheduled between the control's looks at the line, and a
// bound on those looks within one receive event: a loop that keeps looking has not ended.
class FlipPort : public ScriptedPort {
public:
    bool dsr() const override {
        ++m_reads;
        CHECK(m_reads <= m_readLimit, "a receive event's loop does not end",
              QStringLiteral("%1 looks at DSR").arg(m_reads));
        if (!m_flips.empty()) {
            const bool flip = m_flips.front();
            m_flips.pop_front();
            if (flip)
                const_cast<FlipPort *>(this)->setDsr(!ScriptedPort::dsr());
        }
        return ScriptedPort::dsr();
    }

    mutable std::deque<bool> m_flips;
    mutable long m_reads = 0;
    long m_readLimit = 1L << 30;
};

class Harness;

// The receive area: a text buffer that counts the display's moves of the caret, to bound its loop.
class ReceiveArea : public TextBuffer {
public:
    explicit ReceiveArea(Harness &h) : m_h(h) {}
    void setSelStart(int position) override;

    long m_selStarts = 0;
    long m_selStartLimit = 1L << 30;

private:
    Harness &m_h;
};

enum Window { Mulesets, Command };
enum WindowState { Unloaded, Hidden, Shown };

// The parameter window's fields, the command window's reply area, the status box and the flush
// timer, as the main window gives them to the parser.
class Outputs : public ReplyOutputs {
public:
    explicit Outputs(Harness &h) : m_h(h) {}
    TextControl &field(int number) override;
    TextControl &replyArea() override;
    void statusMessage(const QString &text) override;
    void setFlushTimer(bool enabled) override { m_armed = enabled; }

    std::array<TextBuffer, 4> m_fields;
    TextBuffer m_reply;
    bool m_armed = false;

private:
    Harness &m_h;
};

const QString kUnread = QStringLiteral("******");
constexpr qsizetype kMaxStream = 16384;

codepage::Decoder &modelDecoder() {
    static codepage::Decoder decoder;
    return decoder;
}

class Harness {
public:
    // sliceMs 0 ends every receive event after one pass, the rest coming in later events; a
    // negative one lets an event run until nothing waits.
    explicit Harness(int sliceMs) : m_area(*this), m_outputs(*this), m_sliceMs(sliceMs) {
        auto port = std::make_unique<FlipPort>();
        m_port = port.get();
        installBackend(m_registry, 1, std::move(port));
        m_comm = std::make_unique<MSComm>(m_registry);
        QObject::connect(m_comm.get(), &MSComm::OnComm, [this] { onComm(); });
        const bool opened = opencomport(
            *m_comm, QStringLiteral("9600"), QStringLiteral("1"), MSComm::comInputModeText,
            [](const QString &) {}, [](bool) {});
        CHECK(opened, "the scripted port did not open");
        m_lookInputLen = m_comm->InputLen();
        for (TextBuffer &f : m_outputs.m_fields)
            f.setText(kUnread);
        m_modelDecoder.reset();
    }

    ~Harness() {
        // The control goes before the registry that owns its port.
        m_comm.reset();
    }

    void run(Script &s) {
        while (!s.atEnd())
            op(s, false);
        deliverEvents();
        checkSettled();
    }

    // --- hooks of the fakes -------------------------------------------------------------------

    // Attributes to the display every byte taken since the last look: at most one display loop
    // runs between two looks, with the InputLen in force at the last look (only the parser and
    // its flush change it, each looked at after, and the dispatcher's end of a reply cut short,
    // right after the display that cut it). The model runs that loop step by
    // step: one read of InputLen bytes (all when 0), its hex groups or characters appended, and
    // the cut to the last 2100 characters once 2400 are reached. The area must then hold exactly
    // the model's text, however the display got there.
    void sync() {
        const quint64 taken = m_comm->bytesTaken();
        CHECK(taken >= m_accounted && taken <= static_cast<quint64>(m_stream.size()),
              "bytes taken beyond what arrived");
        const int16_t inputLen = m_lookInputLen;
        m_lookInputLen = m_comm->InputLen();
        if (taken == m_accounted)
            return;
        const qsizetype from = static_cast<qsizetype>(m_accounted);
        const qsizetype count = static_cast<qsizetype>(taken - m_accounted);
        m_accounted = taken;
        const qsizetype step = inputLen <= 0 ? count : inputLen;
        codepage::Decoder &decoder = m_modelDecoder;
        for (qsizetype at = 0; at < count; at += step) {
            const QByteArray bytes = m_stream.mid(from + at, std::min(step, count - at));
            if (m_state.recvmode) {
                m_model += decoder.decode(bytes);
            } else {
                for (char b : bytes)
                    m_model += hextext(static_cast<uint8_t>(b)) + u':';
            }
            if (m_model.size() >= receivearea::kCutAt)
                m_model = m_model.right(receivearea::kKeep);
        }
        if (m_area.Text() != m_model)
            fail("the receive area is not the bytes the display took, once and in order",
                 QStringLiteral("area %1 (%2 chars)\n  want %3 (%4 chars)")
                     .arg(tailOf(m_area.Text()))
                     .arg(m_area.Text().size())
                     .arg(tailOf(m_model))
                     .arg(m_model.size()));
        CHECK(m_area.SelStart() == m_area.textLength() && m_area.SelLength() == 0,
              "the caret is not at the end after received data");
    }

    // The switch ends the character stream: a lead byte still waiting shows as the new form
    // shows a byte that starts no character, in the area and in the model.
    void endCharacters() {
        const bool pending = m_comm->textDecoder().pending();
        CHECK(pending == m_modelDecoder.pending(), "the display's decoder and the model's differ");
        const uint8_t lead = m_comm->textDecoder().lead();
        endcharacters(*m_comm, m_state, m_area);
        CHECK(!m_comm->textDecoder().pending(), "a lead byte survives the format switch");
        if (!pending)
            return;
        m_modelDecoder.reset();
        m_model += m_state.recvmode ? QString(QChar::ReplacementCharacter) : hextext(lead) + u':';
        if (m_model.size() >= receivearea::kCutAt)
            m_model = m_model.right(receivearea::kKeep);
        CHECK(m_area.Text() == m_model, "the format switch did not show the waiting lead byte");
    }

    void countSelStart() {
        CHECK(++m_area.m_selStarts <= m_area.m_selStartLimit,
              "a receive event's display loop does not end");
    }

    // A write into a window that is not loaded loads it hidden, and its load asks for binary input.
    void loadHidden(Window w) {
        if (m_windows[w] != Unloaded)
            return;
        m_windows[w] = Hidden;
        resetWindow(w);
        m_comm->setInputMode(MSComm::comInputModeBinary);
    }

    // The status box waits for the user; its event loop goes on delivering what comes meanwhile.
    void nestedLoop() {
        CHECK(m_script, "a status message outside a script");
        const int count = m_script->next() % 4;
        for (int i = 0; i < count && !m_script->atEnd(); ++i)
            op(*m_script, true);
    }

private:
    void resetWindow(Window w) {
        if (w == Mulesets) {
            for (TextBuffer &f : m_outputs.m_fields)
                f.setText(kUnread);
        } else {
            m_outputs.m_reply.setText(QString());
        }
    }

    // The handler of OnComm, as the main window connects it.
    void onComm() {
        CHECK(!m_inEvent, "a receive event was raised while its handler ran");
        m_inEvent = true;
        sync();
        // InBufferCount stops at 32767; the loop's bound counts every byte.
        const long waiting = static_cast<long>(m_stream.size() - m_comm->bytesTaken());
        // Each pass that goes on takes a byte or moves the parser; a few more end it.
        m_port->m_reads = 0;
        m_port->m_readLimit = 2 * (waiting + 4);
        m_area.m_selStarts = 0;
        m_area.m_selStartLimit = 3 * (waiting + 4);
        dispatchreceive(
            *m_comm, m_state, m_area, [this] { parserStep(); }, m_sliceMs);
        sync();
        CHECK(m_area.textLength() < receivearea::kCutAt,
              "the receive area holds 2400 characters or more after a receive event");
        checkSettled();
        m_port->m_readLimit = 1L << 30;
        m_area.m_selStartLimit = 1L << 30;
        m_inEvent = false;
    }

    void parserStep() {
        sync();
        m_inParser = true;
        replystep(*m_comm, m_state, m_outputs);
        m_inParser = false;
        // What the step read, and a flush under its status box, belongs to the parser.
        m_accounted = m_comm->bytesTaken();
        m_lookInputLen = m_comm->InputLen();
        checkParser();
    }

    void flush() {
        if (!m_outputs.m_armed)
            return;
        // Under a status box the bytes taken so far are the parser's step's own.
        if (!m_inParser)
            sync();
        replyflush(*m_comm, m_state, m_outputs);
        m_accounted = m_comm->bytesTaken();
        m_lookInputLen = m_comm->InputLen();
        CHECK(!m_outputs.m_armed, "the flush left its timer running");
        CHECK(m_state.replystate == 0, "the flush did not reset the parser");
        CHECK(m_comm->RThreshold() == 1, "the flush did not restore receive events");
        checkParser();
    }

    // Bytes arriving with a DSR level. Arrivals during an event (under a status box) raise the
    // bound of its loop by what they bring.
    void arrive(QByteArray bytes, bool dsr) {
        // Enough for several cuts in either form; more only slows the fuzzer down.
        bytes.truncate(std::max<qsizetype>(0, kMaxStream - m_stream.size()));
        m_stream += bytes;
        if (m_inEvent) {
            m_port->m_readLimit += 2 * bytes.size();
            m_area.m_selStartLimit += 3 * bytes.size();
        }
        m_port->arrive(bytes, dsr);
    }

    // Every posted event, as the event loop delivers them: a delivery of one type leaves the
    // entries it delivered in Qt's list of posted events, and each later delivery scans them.
    void deliverEvents() { QCoreApplication::sendPostedEvents(); }

    void checkParser() {
        const int16_t rs = m_state.replystate;
        CHECK(rs >= 0 && rs <= protocol::kLastState, "replystate outside 0 to 5",
              QString::number(rs));
        CHECK(m_comm->RThreshold() == m_comm->InputLen(), "RThreshold and InputLen differ",
              QStringLiteral("%1 / %2").arg(m_comm->RThreshold()).arg(m_comm->InputLen()));
        // Receive events stay off only until the flush that the parser armed.
        CHECK(m_comm->RThreshold() != 0 || m_outputs.m_armed,
              "receive events are off and no flush is coming");
        if (const protocol::Query *q = protocol::queryByState(rs))
            CHECK(m_comm->RThreshold() == q->payloadLength,
                  "a payload state does not wait for its payload");
        else
            CHECK(m_comm->RThreshold() == 1 || m_comm->RThreshold() == 0,
                  "the parser waits for a start or code byte with another threshold");
    }

    // Text made of a pattern: 'h' an uppercase hex digit, any other character itself, the
    // pattern repeated when `repeat` is set.
    static bool shaped(const QString &text, QStringView pattern, bool repeat) {
        if (repeat ? text.size() % pattern.size() != 0 : text.size() != pattern.size())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar want = pattern[i % pattern.size()];
            const QChar ch = text[i];
            const bool ok = want == u'h' ? (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F')
                                         : ch == want;
            if (!ok)
                return false;
        }
        return true;
    }

    void checkOutputs() {
        // A flush appends to whatever the area holds, even to one that was closed since its code.
        const QString &r = m_outputs.m_reply.Text();
        CHECK(shaped(r, u"hh:", true), "the reply area is not an echo of hex groups", r);
        const auto &f = m_outputs.m_fields;
        CHECK(f[0].Text() == kUnread || shaped(f[0].Text(), u"hhhhhh,hhhhhh", false),
              "the frequency field is malformed", f[0].Text());
        for (int i : {1, 2})
            CHECK(f[i].Text() == kUnread || shaped(f[i].Text(), u"hhhh", false),
                  "an address field is malformed", f[i].Text());
        CHECK(f[3].Text() == kUnread || f[3].Text().size() == 8, "the version field is malformed",
              f[3].Text());
    }

    void checkSettled() {
        sync();
        checkParser();
        checkOutputs();
        const int32_t mode = m_comm->InputMode();
        CHECK(mode == MSComm::comInputModeText || mode == MSComm::comInputModeBinary,
              "the input mode is neither text nor binary");
        if (!m_state.recvmode)
            CHECK(mode == MSComm::comInputModeBinary, "hex form with text input");
    }

    bool anyShown() const { return m_windows[Mulesets] == Shown || m_windows[Command] == Shown; }

    QByteArray burst(Script &s) {
        const int count = 1 + s.next() * 4;
        const uint8_t seed = s.next();
        const uint8_t step = s.next();
        QByteArray bytes(count, '\0');
        for (int i = 0; i < count; ++i)
            bytes[i] = static_cast<char>(seed + step * i);
        return bytes;
    }

    QByteArray frame(Script &s) {
        static constexpr uint8_t codes[] = {0xEF, 0xF4, 0xE3, 0xEC, 0xF7, 0xFA, 0xFD, 0xFF, 0xD7};
        const uint8_t pick = s.next();
        const uint8_t code = pick < 9 * 16 ? codes[pick % 9] : s.next();
        QByteArray bytes;
        bytes += static_cast<char>(protocol::kStart);
        bytes += static_cast<char>(code);
        const int payload = s.next() % 11;
        for (int i = 0; i < payload; ++i)
            bytes += static_cast<char>(s.next());
        return bytes;
    }

    void op(Script &s, bool nested) {
        m_script = &s;
        const uint8_t code = s.next();
        switch (code % 13) {
        case 0:
        case 1:
        case 2: {
            const uint8_t head = s.next();
            QByteArray bytes;
            for (int i = 0; i < (head & 0x1F); ++i)
                bytes += static_cast<char>(s.next());
            arrive(bytes, head & 0x80);
            break;
        }
        case 3: {
            const QByteArray bytes = frame(s);
            arrive(bytes, s.next() & 1);
            break;
        }
        case 4: {
            const QByteArray bytes = burst(s);
            arrive(bytes, s.next() & 1);
            break;
        }
        case 5:
        case 6:
            deliverEvents();
            break;
        case 7:
            flush();
            break;
        case 8:
            // Check2: the main window takes no input while a module window is shown.
            if (nested || anyShown())
                break;
            sync();
            m_state.recvmode = !m_state.recvmode;
            m_comm->setInputMode(m_state.recvmode ? MSComm::comInputModeText
                                                  : MSComm::comInputModeBinary);
            endCharacters();
            break;
        case 9: {
            // Showing a module window: loaded then or before, hidden; either way binary input.
            const Window w = s.next() & 1 ? Mulesets : Command;
            if (nested || anyShown())
                break;
            sync();
            if (m_windows[w] == Unloaded)
                resetWindow(w);
            m_windows[w] = Shown;
            m_comm->setInputMode(MSComm::comInputModeBinary);
            break;
        }
        case 10:
            // Closing the shown window unloads it and asks for the receive format's input mode.
            if (nested)
                break;
            sync();
            for (Window w : {Mulesets, Command}) {
                if (m_windows[w] != Shown)
                    continue;
                m_windows[w] = Unloaded;
                resetWindow(w);
                m_comm->setInputMode(m_state.recvmode ? MSComm::comInputModeText
                                                      : MSComm::comInputModeBinary);
            }
            break;
        case 11: {
            const uint8_t count = 1 + s.next() % 8;
            const uint8_t bits = s.next();
            for (int i = 0; i < count; ++i)
                m_port->m_flips.push_back(bits >> i & 1);
            break;
        }
        default:
            // The user selects in the receive area with the mouse.
            if (nested)
                break;
            m_area.select(s.next() * 10, s.next());
            break;
        }
        if (!m_inEvent)
            checkSettled();
    }

    PortRegistry m_registry;
    FlipPort *m_port = nullptr;
    std::unique_ptr<MSComm> m_comm;
    DemoState m_state;
    ReceiveArea m_area;
    Outputs m_outputs;
    std::array<WindowState, 2> m_windows{Unloaded, Unloaded};
    Script *m_script = nullptr;
    bool m_inEvent = false;
    bool m_inParser = false;
    int m_sliceMs;

    QByteArray m_stream;        // every byte that arrived, in order
    quint64 m_accounted = 0;    // bytes taken so far and given to the display or the parser
    int16_t m_lookInputLen = 0; // InputLen at the last look
    QString m_model;            // what the receive area must hold
    // Opening a code page converter is dear; the model's live for the process, reset per input.
    codepage::Decoder &m_modelDecoder = modelDecoder();
};

void ReceiveArea::setSelStart(int position) {
    m_h.countSelStart();
    TextBuffer::setSelStart(position);
}

TextControl &Outputs::field(int number) {
    CHECK(number >= 1 && number <= 4, "the parser asked for a field that does not exist");
    m_h.loadHidden(Mulesets);
    return m_fields[number - 1];
}

TextControl &Outputs::replyArea() {
    m_h.loadHidden(Command);
    return m_reply;
}

void Outputs::statusMessage(const QString &text) {
    bool known = false;
    for (const protocol::Status &status : protocol::kStatuses)
        known = known || text == QString::fromUtf16(status.text);
    CHECK(known, "a status message that the module does not send", text);
    m_h.nestedLoop();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qunsetenv("QT_QPA_PLATFORM");
    static QCoreApplication app(*argc, *argv);
    // The first use of the code page and the event machinery allocates for good; do it here so
    // that the leak check of the first input does not count it.
    static const uint8_t warmup[] = {0,    0x03, 0x41, 0xD6, 0xD0, 5, 8, 0,
                                     0x01, 0x42, 5,    3,    0,    0, 1, 5};
    Script s(warmup, sizeof warmup);
    Harness(-1).run(s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Script s(data, size);
    // Time slices would make a run depend on the machine: odd inputs run one pass an event.
    Harness h(size % 2 == 1 ? 0 : -1);
    h.run(s);
    return 0;
}
