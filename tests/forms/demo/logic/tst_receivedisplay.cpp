// The receive display against its rule written out literally: two serial controls get the same
// random arrivals (well over 64 kB, in small pieces and in backlogs), read lengths, input modes,
// format switches and caret moves; one control's receive events run displayreceived, the other's
// the rule step by step through the control and the area. Both must leave the same text, caret,
// rxbuf and control behind after every receive event.

#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "hex/hextext.h"
#include "support/receiverig.h"
#include "text/codepage.h"
#include "text/textcontrol.h"

#include <QRandomGenerator>
#include <QtTest>
#include <functional>

namespace {

// The display loop as its rule reads: a read of InputLen bytes through the control, what it shows
// put at the end of the area, the cut, until no byte waits or a read takes nothing.
void literaldisplay(MSComm &comm, DemoState &state, TextControl &area) {
    do {
        const quint64 before = comm.bytesTaken();
        if (!state.recvmode) {
            const CommInput input = comm.Input();
            if (const auto *bytes = std::get_if<QByteArray>(&input))
                state.rxbuf = *bytes;
            else
                state.rxbuf = codepage::toAnsi(std::get<QString>(input));
            area.setSelStart(area.textLength());
            for (char byte : state.rxbuf)
                area.setSelText(hextext(static_cast<uint8_t>(byte)) + u':');
        } else {
            area.setSelStart(area.textLength());
            const CommInput input = comm.Input();
            // One stream of characters, whatever the input mode of each read.
            if (const auto *bytes = std::get_if<QByteArray>(&input))
                area.setSelText(comm.textDecoder().decode(*bytes));
            else
                area.setSelText(std::get<QString>(input));
        }
        if (area.textLength() >= receivearea::kCutAt) {
            area.setText(area.Text().right(receivearea::kKeep));
            area.setSelStart(receivearea::kKeep);
        }
        if (comm.bytesTaken() == before)
            return;
    } while (comm.InBufferCount() != 0);
}

using Display = std::function<void(MSComm &, DemoState &, TextControl &)>;

// A control with its receive event wired as the main window wires it, the display given, and
// bytes that wait under DSR taken as a parser would take them.
struct Side {
    explicit Side(Display display) : show(std::move(display)) {
        link.comm.setInputLen(1);
        QObject::connect(&link.comm, &MSComm::OnComm, &link.comm, [this] {
            for (;;) {
                if (link.comm.DSRHolding())
                    link.comm.InputBytes();
                else
                    show(link.comm, vars, area);
                if (link.comm.InBufferCount() == 0)
                    return;
            }
        });
    }
    void deliver() {
        // Each event may leave a later level or a backlog to the next.
        for (int i = 0; i < 64; ++i)
            QCoreApplication::sendPostedEvents(&link.comm, QEvent::MetaCall);
    }

    Display show;
    ScriptedComm<> link{MSComm::comInputModeText};
    DemoState vars;
    TextBuffer area;
};

class Script {
public:
    explicit Script(quint32 seed) : m_random(seed) {}
    int below(int n) { return static_cast<int>(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Text with every kind of byte the display treats apart: ASCII, line breaks, double-byte
    // characters whole and split, lead bytes with bad trail bytes, 0x80 and 0xFF.
    QByteArray bytes(int count) {
        QByteArray out;
        out.reserve(count);
        while (out.size() < count) {
            switch (below(8)) {
            case 0:
                out += "\r\n";
                break;
            case 1:
            case 2:
                out += static_cast<char>(0x81 + below(0x7E));
                out += static_cast<char>(0x40 + below(0xBF));
                break;
            case 3:
                out += static_cast<char>(0x81 + below(0x7E));
                break;
            case 4:
                out += static_cast<char>(below(2) ? 0x80 : 0xFF);
                break;
            default:
                out += static_cast<char>(0x20 + below(0x5F));
                break;
            }
        }
        out.truncate(count);
        return out;
    }

private:
    QRandomGenerator m_random;
};

} // namespace

class TestReceiveDisplay : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheRule_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void sameAsTheRule() {
        QFETCH(quint32, seed);
        Script script(seed);
        Side fast(displayreceived);
        Side rule(literaldisplay);
        Side *const sides[] = {&fast, &rule};
        qsizetype arrived = 0;
        int events = 0;
        for (int op = 0; arrived < (qsizetype(256) << 10) || op < 400; ++op) {
            const int kind = script.below(20);
            if (kind < 10) {
                // Mostly small pieces, now and then a burst, now and then a backlog of several
                // bursts behind one another, some of them under DSR.
                int pieces = 1;
                int size = 1 + script.below(64);
                if (kind == 8)
                    size = 1000 + script.below(20000);
                if (kind == 9) {
                    pieces = 2 + script.below(6);
                    size = 10000 + script.below(30000);
                }
                for (int i = 0; i < pieces; ++i) {
                    const QByteArray bytes = script.bytes(size);
                    const bool dsr = script.chance(10);
                    for (Side *side : sides)
                        side->link.port->arrive(bytes, dsr);
                    arrived += bytes.size();
                }
            } else if (kind < 13) {
                static constexpr int16_t lengths[] = {0, 1, 1, 2, 3, 6, 8, 1000};
                const int16_t length = lengths[script.below(8)];
                for (Side *side : sides)
                    side->link.comm.setInputLen(length);
            } else if (kind == 13) {
                const int32_t mode = script.below(2);
                for (Side *side : sides)
                    side->link.comm.setInputMode(mode);
            } else if (kind == 14) {
                for (Side *side : sides) {
                    side->vars.recvmode = !side->vars.recvmode;
                    endcharacters(side->link.comm, side->vars, side->area);
                }
            } else if (kind == 15) {
                const int start = script.below(2500);
                const int length = script.below(50);
                for (Side *side : sides)
                    side->area.select(start, length);
            } else if (kind == 16 && script.chance(20)) {
                const QString text(script.below(2500), u'.');
                for (Side *side : sides)
                    side->area.setText(text);
            } else {
                for (Side *side : sides)
                    side->deliver();
                ++events;
            }
            QCOMPARE(fast.area.Text(), rule.area.Text());
            QCOMPARE(fast.area.SelStart(), rule.area.SelStart());
            QCOMPARE(fast.area.SelLength(), rule.area.SelLength());
            QCOMPARE(fast.vars.rxbuf, rule.vars.rxbuf);
            QCOMPARE(fast.link.comm.bytesTaken(), rule.link.comm.bytesTaken());
            QCOMPARE(fast.link.comm.InBufferCount(), rule.link.comm.InBufferCount());
            QCOMPARE(fast.link.comm.DSRHolding(), rule.link.comm.DSRHolding());
            QCOMPARE(fast.link.comm.textDecoder().pending(),
                     rule.link.comm.textDecoder().pending());
            QCOMPARE(fast.link.comm.textDecoder().lead(), rule.link.comm.textDecoder().lead());
        }
        QVERIFY(events > 50);
        QVERIFY(fast.link.comm.bytesTaken() > quint64(128) << 10);
    }
};

QTEST_GUILESS_MAIN(TestReceiveDisplay)
#include "tst_receivedisplay.moc"
