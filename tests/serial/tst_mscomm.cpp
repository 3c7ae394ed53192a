/*
 * Checks the serial control's rules without a device: a scripted port stands in for one, and the
 * test hands it arrivals and DSR levels and reads back what was written to it. Arrivals pass from
 * the scripted port into the control's receive buffer, from which Input or InputBytes takes them,
 * while OnComm tells that enough is waiting. By default that event comes on the event loop's next
 * turn, so tests must let the loop run before they count events. All tests but the conversion of
 * typed port numbers build a Rig, and refusals are caught with raised() and compared by number.
 */
#include "serial/commerror.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "serial/typedportnumber.h"
#include "support/installbackend.h"
#include "support/raised.h"
#include "support/scriptedport.h"
#include "support/testtools.h"

#include <QtTest>
#include <memory>
#include <optional>

namespace {

// A control on its own registry, with a scripted port behind port 1.
struct Rig {
    // Declared before comm, which is built with a reference to it; members are destroyed in
    // reverse order, so the registry also outlives the control.
    PortRegistry registry;
    // Borrowed: the backend's ownership goes to installBackend, so nothing here may delete it.
    ScriptedPort *port = nullptr;
    MSComm comm{registry};

    Rig() {
        auto backend = std::make_unique<ScriptedPort>();
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
        port = backend.get();
        installBackend(registry, 1, std::move(backend));
        comm.setCommPort(1);
    }
    // Closes while the registry and the scripted port still exist, since members are destroyed
    // only after this body. Closing a port that was never opened raises nothing, so tests that do
    // not open need no special case.
    ~Rig() { comm.setPortOpen(false); }
    // The properties are set before the port opens, so they already hold for the first arrival.
    // With the defaults no receive event is raised and Input takes all that waits.
    void open(int16_t threshold = 0, int16_t inputLen = 0, int32_t mode = 0) {
        comm.setRThreshold(threshold);
        comm.setInputLen(inputLen);
        comm.setInputMode(mode);
        comm.setPortOpen(true);
    }
};

// Input's result holds text or bytes, depending on the input mode. The wrong kind gives a marker
// that shows up in the failed comparison instead of an exception.
QString textOf(const CommInput &input) {
    const QString *text = std::get_if<QString>(&input);
    return text ? *text : QStringLiteral("<binary>");
}

QByteArray bytesOf(const CommInput &input) {
    const QByteArray *bytes = std::get_if<QByteArray>(&input);
    return bytes ? *bytes : QByteArray("<text>");
}

} // namespace

class TestMSComm : public QObject {
    Q_OBJECT

private slots:
    void receiveThreshold_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<QByteArray>>("arrivals");
        // Running totals, not events per arrival: with a threshold of 3, the arrivals A, B and C
        // give 0, 0 and 1.
        QTest::addColumn<QList<int>>("eventsAfterEach");
        QTest::newRow("1, one byte") << 1 << QList<QByteArray>{"A"} << QList<int>{1};
        QTest::newRow("3, one byte at a time")
            << 3 << QList<QByteArray>{"A", "B", "C"} << QList<int>{0, 0, 1};
        // Two waiting bytes are below 6; the next arrival makes it eight, and one event follows.
        QTest::newRow("6, two then six")
            << 6 << QList<QByteArray>{"AB", "CDEFGH"} << QList<int>{0, 1};
        // An event says that at least the threshold is waiting. Eight bytes at a threshold of 2
        // therefore give one event, not four.
        QTest::newRow("2, all at once") << 2 << QList<QByteArray>{"ABCDEFGH"} << QList<int>{1};
        QTest::newRow("0, no events")
            << 0 << QList<QByteArray>{"A", "BCDEFGHIJ"} << QList<int>{0, 0};
    }
    void receiveThreshold() {
        QFETCH(int, threshold);
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QList<int>, eventsAfterEach);
        Rig rig;
        rig.open(int16_t(threshold));
        QList<int16_t> events;
        connect(&rig.comm, &MSComm::OnComm, this, [&] { events << rig.comm.CommEvent(); });
        for (int i = 0; i < arrivals.size(); ++i) {
            rig.port->arrive(arrivals[i], false);
            // The event is queued for the loop's next turn, so without this the count would still
            // lack the event of the latest arrival.
            QCoreApplication::processEvents();
            QCOMPARE(events.size(), eventsAfterEach[i]);
        }
        for (int16_t event : events)
            QCOMPARE(event, MSComm::comEvReceive);
        QByteArray all;
        for (const QByteArray &a : arrivals)
            all += a;
        // Nothing was read, so every byte must still be there. The threshold governs only the
        // events; at 0 bytes are kept all the same.
        QCOMPARE(int(rig.comm.InBufferCount()), all.size());
    }

    // The event comes on the loop's next turn, or inside the arrival where the backend goes on
    // receiving while a handler runs a loop of its own; never inside a handler.
    void eventNeverReentered_data() {
        QTest::addColumn<bool>("inside");
        QTest::newRow("on the next turn") << false;
        QTest::newRow("inside the arrival") << true;
    }
    // The first event's handler lets a second arrival come in while it waits in a nested loop.
    // Both texts must be read in order, and the depth counter must never pass 1.
    void eventNeverReentered() {
        QFETCH(bool, inside);
        Rig rig;
        rig.port->setReceivesDuringHandlers(inside);
        rig.open(1, 0);
        int depth = 0;
        int maxDepth = 0;
        QByteArray read;
        connect(&rig.comm, &MSComm::OnComm, this, [&] {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // True only in the first call, so the second arrival is made once.
            if (read.isEmpty()) {
                // An arrival while the handler waits in a nested loop, as under a message box.
                rig.port->arrive("second", false);
                QTest::qWait(30);
            }
            // Relies on the text mode that open() sets by default; in binary mode std::get would
            // throw.
            read += std::get<QString>(rig.comm.Input()).toLatin1();
            --depth;
        });
        rig.port->arrive("first", false);
        // No loop has run here outside a handler. Where events come inside the arrival, the
        // handler has finished and both texts are read; otherwise the event is still queued and
        // nothing has been read.
        QCOMPARE(read, inside ? QByteArray("firstsecond") : QByteArray());
        QTRY_COMPARE(read, QByteArray("firstsecond"));
        QCOMPARE(maxDepth, 1);
    }

    void inputLength_data() {
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("left");
        QTest::newRow("1") << 1 << QByteArray("ABCDEF") << QByteArray("A") << 5;
        QTest::newRow("6 of 8") << 6 << QByteArray("ABCDEFGH") << QByteArray("ABCDEF") << 2;
        QTest::newRow("0 takes all") << 0 << QByteArray("ABCDEF") << QByteArray("ABCDEF") << 0;
        // A read never waits for the full length: with 8 asked for and 3 there, it returns the 3.
        QTest::newRow("8, fewer waiting") << 8 << QByteArray("ABC") << QByteArray("ABC") << 0;
        QTest::newRow("2, none waiting") << 2 << QByteArray() << QByteArray() << 0;
    }
    void inputLength() {
        QFETCH(int, inputLen);
        QFETCH(QByteArray, waiting);
        QFETCH(QByteArray, first);
        QFETCH(int, left);
        Rig rig;
        rig.open(0, int16_t(inputLen), MSComm::comInputModeBinary);
        rig.port->arrive(waiting, false);
        QCOMPARE(bytesOf(rig.comm.Input()), first);
        QCOMPARE(int(rig.comm.InBufferCount()), left);
        // Whatever is left comes next, in order.
        rig.comm.setInputLen(0);
        // For the row "6 of 8" the first read took ABCDEF, so this one must give GH; length 0
        // takes all that is left.
        QCOMPARE(bytesOf(rig.comm.Input()), waiting.mid(first.size()));
        QCOMPARE(int(rig.comm.InBufferCount()), 0);
    }

    // In GBK 中 is D6 D0 and 文 is CE C4. The first arrival ends between the two bytes of 中, so a
    // half character must be held until its other half is read, not turned into a replacement.
    void textModeDecodesAcrossReads() {
        Rig rig;
        rig.open(0, 1, MSComm::comInputModeText);
        rig.port->arrive("A\xd6", false);
        rig.port->arrive("\xd0\xce\xc4", false);
        QString text;
        // Loops on the byte count and not on the text, because a read that takes only half a
        // character may give no text yet.
        while (rig.comm.InBufferCount() > 0)
            text += textOf(rig.comm.Input());
        QCOMPARE(text, QStringLiteral("A中文"));
        // Bytes with no character show as a replacement, not as nothing.
        rig.comm.setInputLen(0);
        rig.port->arrive("\xff", false);
        QCOMPARE(textOf(rig.comm.Input()), QString(QChar::ReplacementCharacter));
    }

    void binaryModeAndInputBytesGiveRawBytes() {
        Rig rig;
        rig.open(0, 0, MSComm::comInputModeBinary);
        rig.port->arrive(QByteArray("\xd7\xef\x00\xff", 4), false);
        QCOMPARE(bytesOf(rig.comm.Input()), QByteArray("\xd7\xef\x00\xff", 4));
        rig.comm.setInputMode(MSComm::comInputModeText);
        // InputBytes gives raw bytes even in text mode but still keeps to InputLen: D6 D0, then 00
        // 80, then nothing. The zero byte is data like any other.
        rig.comm.setInputLen(2);
        rig.port->arrive(QByteArray("\xd6\xd0\x00\x80", 4), false);
        QCOMPARE(rig.comm.InputBytes(), QByteArray("\xd6\xd0"));
        QCOMPARE(rig.comm.InputBytes(), QByteArray("\x00\x80", 2));
        QCOMPARE(rig.comm.InputBytes(), QByteArray());
    }

    // Like a driver's buffer the receive buffer has a size; bytes beyond it are dropped and
    // counted, also past what 32 bits can count, and those it kept come out in order.
    void receiveBufferIsBounded() {
        Rig rig;
        rig.open(1, 0, MSComm::comInputModeBinary);
        QSignalSpy dropped(&rig.comm, &MSComm::bytesDropped);
        QByteArray chunk(1 << 20, '\0');
        // The i / 251 term shifts the pattern as it goes, so it does not simply repeat every 256
        // bytes and a piece that is missing or out of place shows.
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 7 + i / 251);
        const qsizetype arrivals = 2 * 1024 + 512; // 2.5 GiB
        for (qsizetype i = 0; i < arrivals; ++i)
            rig.port->arrive(chunk, false);
        const qsizetype kept = ReceiveBuffer::kCapacity;
        // Worked out in 64 bits: 2560 chunks of 1048576 bytes are 2684354560, more than a signed
        // 32-bit integer holds.
        const quint64 lost = quint64(arrivals) * quint64(chunk.size()) - quint64(kept);
        QCOMPARE(rig.comm.droppedBytes(), lost);
        // One signal for each arrival that lost bytes. The division counts the chunks that fitted
        // whole; a chunk that fits only in part already reports a drop.
        QCOMPARE(dropped.count(), int(arrivals - kept / chunk.size()));
        // The signal carries the total since the port opened, not the loss of that one arrival.
        QCOMPARE(dropped.last().first().value<quint64>(), lost);
        // The property is a 16-bit integer, so a larger count stops at 32767 instead of wrapping
        // to a negative number.
        QCOMPARE(rig.comm.InBufferCount(), int16_t(32767));
        // One byte, then the rest, in the order they came.
        rig.comm.setInputLen(1);
        QCOMPARE(bytesOf(rig.comm.Input()), chunk.left(1));
        rig.comm.setInputLen(0);
        const QByteArray rest = bytesOf(rig.comm.Input());
        QCOMPARE(rest.size(), kept - 1);
        QVERIFY(rest.startsWith(chunk.mid(1)));
        // The first byte was taken separately, so the first chunk's remainder is 1048575 bytes
        // long and the second chunk starts right behind it.
        QCOMPARE(rest.sliced(chunk.size() - 1, chunk.size()), chunk);
        QCOMPARE(rig.comm.InBufferCount(), int16_t(0));
        // With room again, nothing more is dropped; a new opening counts afresh.
        rig.port->arrive("A", false);
        QCOMPARE(rig.comm.InBufferCount(), int16_t(1));
        // Reading makes room but does not reset the count of what was lost.
        QCOMPARE(rig.comm.droppedBytes(), lost);
        rig.comm.setPortOpen(false);
        rig.comm.setPortOpen(true);
        QCOMPARE(rig.comm.droppedBytes(), quint64(0));
    }

    // DSRHolding gives the level the first waiting byte came with, and the reads stop where the
    // level changes; what comes behind shows once those bytes are taken, or once the handler of
    // the receive event returns, and raises its own event.
    void dsrOfTheBytesAtTheHead_data() {
        QTest::addColumn<bool>("inHandler");
        QTest::newRow("read outside a handler") << false;
        QTest::newRow("read in the receive event") << true;
    }
    // The arrivals form three runs: AB with DSR low, d7 and fa with it high, C with it low.
    // Neighbouring arrivals of the same level join into one run, so three reads take everything.
    void dsrOfTheBytesAtTheHead() {
        QFETCH(bool, inHandler);
        Rig rig;
        rig.open(1, 0, MSComm::comInputModeBinary);
        rig.port->arrive("AB", false);
        rig.port->arrive(QByteArray::fromHex("d7"), true);
        rig.port->arrive(QByteArray::fromHex("fa"), true);
        rig.port->arrive("C", false);
        rig.port->setDsr(true); // the line now says nothing about the bytes that wait
        QList<QPair<bool, QByteArray>> reads;
        // The level and the count must be asked for before Input, which takes the run and so moves
        // both on to the next one. The count covers only the run at the head: 2 for AB, although
        // five bytes wait.
        const auto read = [&] {
            const bool dsr = rig.comm.DSRHolding();
            const int16_t count = rig.comm.InBufferCount();
            const QByteArray bytes = bytesOf(rig.comm.Input());
            QCOMPARE(int(count), bytes.size());
            reads.append({dsr, bytes});
        };
        int events = 0;
        connect(&rig.comm, &MSComm::OnComm, this, [&] {
            ++events;
            if (inHandler) {
                read();
                // Within the handler the next level stays back.
                QCOMPARE(rig.comm.InBufferCount(), int16_t(0));
            }
        });
        if (!inHandler) {
            for (int i = 0; i < 3; ++i)
                read();
        }
        QTRY_COMPARE(reads.size(), 3);
        QCOMPARE(reads[0], qMakePair(false, QByteArray("AB")));
        QCOMPARE(reads[1], qMakePair(true, QByteArray::fromHex("d7fa")));
        QCOMPARE(reads[2], qMakePair(false, QByteArray("C")));
        QCoreApplication::processEvents();
        // In the handler each run raises an event of its own. Read outside, all runs are gone
        // before the loop turns, and only the one event already queued is delivered.
        QCOMPARE(events, inHandler ? 3 : 1);
        // With nothing waiting, the line's own level.
        QVERIFY(rig.comm.DSRHolding());
        rig.port->setDsr(false);
        QVERIFY(!rig.comm.DSRHolding());
    }

    // A reader that waits for more bytes than the level's run holds (a reply whose DSR fell
    // early) gets what follows, as it would have on the line, instead of waiting for ever.
    void readerWaitingForMoreGetsWhatFollows() {
        Rig rig;
        // Threshold and length are both 6, while the run with DSR high holds only three bytes.
        // Stopping at the change of level would leave the reader without an event for ever.
        rig.open(6, 6, MSComm::comInputModeBinary);
        int events = 0;
        connect(&rig.comm, &MSComm::OnComm, this, [&] { ++events; });
        rig.port->arrive(QByteArray::fromHex("010203"), true);
        QCoreApplication::processEvents();
        QCOMPARE(events, 0);
        rig.port->arrive(QByteArray::fromHex("040506"), false);
        QTRY_COMPARE(events, 1);
        // The level is still that of the first waiting byte, though the read that follows crosses
        // into bytes that came with DSR low.
        QVERIFY(rig.comm.DSRHolding());
        QCOMPARE(bytesOf(rig.comm.Input()), QByteArray::fromHex("010203040506"));
    }

    // On a closed port, output, DTR changes and a second close are quietly ignored, and reads come
    // back empty. Closing also throws away what was waiting, here "left over".
    void closedPortOperationsDoNotFail() {
        Rig rig;
        rig.open(1, 0);
        rig.port->arrive("left over", false);
        rig.comm.setPortOpen(false);
        QVERIFY(!rig.comm.PortOpen());
        QCOMPARE(rig.comm.InBufferCount(), int16_t(0));
        QVERIFY(!raised([&] { rig.comm.setOutput("\xd7\xef"); }));
        QVERIFY(!raised([&] { rig.comm.setDTREnable(false); }));
        QVERIFY(!raised([&] { rig.comm.setDTREnable(true); }));
        QVERIFY(!raised([&] { rig.comm.setPortOpen(false); }));
        QVERIFY(!rig.comm.DSRHolding());
        // The empty result keeps the kind of the input mode: empty text here, empty bytes once the
        // mode is binary.
        QCOMPARE(textOf(rig.comm.Input()), QString());
        rig.comm.setInputMode(MSComm::comInputModeBinary);
        QCOMPARE(bytesOf(rig.comm.Input()), QByteArray());
        QCOMPARE(rig.comm.InputBytes(), QByteArray());
        QVERIFY(rig.port->writes().isEmpty());
        // Nothing queued while closed reaches a later handler.
        int events = 0;
        connect(&rig.comm, &MSComm::OnComm, this, [&] { ++events; });
        rig.port->arrive("late", false);
        // The loop's first turn since "left over" arrived at a threshold of 1. An event still
        // queued from then would reach the new handler now, as would one for "late".
        QCoreApplication::processEvents();
        QCOMPARE(events, 0);
    }

    void openPortWritesAndLines() {
        Rig rig;
        rig.open();
        rig.comm.setOutput(QByteArray("\xd7\xef", 2));
        rig.comm.setDTREnable(false);
        rig.comm.setOutput("A");
        rig.comm.setDTREnable(true);
        QCOMPARE(rig.port->writes().size(), 2);
        QCOMPARE(rig.port->writes()[0].bytes, QByteArray("\xd7\xef"));
        // The scripted port notes the DTR level with each write. Nothing has raised DTR before
        // this first one, so the control opens with it raised.
        QVERIFY(rig.port->writes()[0].dtr);
        QCOMPARE(rig.port->writes()[1].bytes, QByteArray("A"));
        QVERIFY(!rig.port->writes()[1].dtr);
        rig.port->setDsr(true);
        QVERIFY(rig.comm.DSRHolding());
        rig.port->setDsr(false);
        QVERIFY(!rig.comm.DSRHolding());
    }

    void settingsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("baud"); // 0: refused
        QTest::addColumn<QString>(
            "refusal"); // what the refusal's description says after "无效属性值："
        // Used when the rest of the text is well formed and only the rate is wrong; the message
        // then quotes just the part before the parity letter.
        auto baud = [](const QString &typed) {
            return QStringLiteral("波特率“%1”无效，请输入 50 到 4000000 之间的整数。").arg(typed);
        };
        // Used when the form itself does not fit, such as an unknown parity letter or 9 data bits;
        // the message quotes the whole text.
        auto settings = [](const QString &typed) {
            return QStringLiteral("串口参数“%1”无效，应写作 波特率,校验位,数据位,停止位，"
                                  "如“9600,n,8,1”。")
                .arg(typed);
        };
        QTest::newRow("1200n,8,1") << QStringLiteral("1200n,8,1") << 1200 << QString();
        QTest::newRow("19200n,8,1") << QStringLiteral("19200n,8,1") << 19200 << QString();
        QTest::newRow("600n,8,1") << QStringLiteral("600n,8,1") << 600 << QString();
        QTest::newRow("9600,n,8,1") << QStringLiteral("9600,n,8,1") << 9600 << QString();
        QTest::newRow("50n,8,1, the slowest") << QStringLiteral("50n,8,1") << 50 << QString();
        QTest::newRow("4000000n,8,1, the fastest")
            << QStringLiteral("4000000n,8,1") << 4000000 << QString();
        QTest::newRow("empty") << QString() << 0 << settings(QString());
        // The rate is the text before the "n", which is empty here, so this is refused as a rate
        // and not as a malformed setting.
        QTest::newRow("n,8,1 alone") << QStringLiteral("n,8,1") << 0 << baud(QString());
        QTest::newRow("abcn,8,1") << QStringLiteral("abcn,8,1") << 0 << baud(QStringLiteral("abc"));
        QTest::newRow("0n,8,1") << QStringLiteral("0n,8,1") << 0 << baud(QStringLiteral("0"));
        QTest::newRow("49n,8,1") << QStringLiteral("49n,8,1") << 0 << baud(QStringLiteral("49"));
        QTest::newRow("4000001n,8,1")
            << QStringLiteral("4000001n,8,1") << 0 << baud(QStringLiteral("4000001"));
        QTest::newRow("20000000n,8,1")
            << QStringLiteral("20000000n,8,1") << 0 << baud(QStringLiteral("20000000"));
        QTest::newRow("12en,8,1") << QStringLiteral("12en,8,1") << 0 << baud(QStringLiteral("12e"));
        QTest::newRow("1200x,8,1")
            << QStringLiteral("1200x,8,1") << 0 << settings(QStringLiteral("1200x,8,1"));
        QTest::newRow("1200n,9,1")
            << QStringLiteral("1200n,9,1") << 0 << settings(QStringLiteral("1200n,9,1"));
        // Too large for 32 bits: it must be refused, not wrapped into some number within the
        // range.
        QTest::newRow("99999999999n,8,1")
            << QStringLiteral("99999999999n,8,1") << 0 << baud(QStringLiteral("99999999999"));
        QTest::newRow("-1200n,8,1")
            << QStringLiteral("-1200n,8,1") << 0 << baud(QStringLiteral("-1200"));
        // Unicode counts these as digits, but only ASCII digits are accepted.
        QTest::newRow("full-width digits")
            << QStringLiteral("１２００n,8,1") << 0 << baud(QStringLiteral("１２００"));
        // Of the forty sevens typed, the message quotes the first 24 and an ellipsis.
        QTest::newRow("a long text is cut short")
            << QString(40, u'7') + QStringLiteral("n,8,1") << 0 << baud(QString(24, u'7') + u'…');
    }
    void settingsText() {
        QFETCH(QString, text);
        QFETCH(int, baud);
        Rig rig;
        const std::optional<CommError> error = raised([&] { rig.comm.setSettings(text); });
        if (baud == 0) {
            QVERIFY(error);
            QCOMPARE(error->number, 380);
            QFETCH(QString, refusal);
            QCOMPARE(error->description, QStringLiteral("无效属性值：") + refusal);
            // A refused text leaves the earlier setting in place, here the one a new control
            // starts with.
            QCOMPARE(rig.comm.Settings(), QStringLiteral("9600,n,8,1"));
            return;
        }
        QVERIFY(!error);
        // The text comes back as typed and is not rewritten: "1200n,8,1" does not turn into
        // "1200,n,8,1".
        QCOMPARE(rig.comm.Settings(), text);
        rig.open();
        // The parsed values are seen at the backend only after opening, so the text must have been
        // turned into line settings by then.
        QCOMPARE(rig.port->settings().baud, baud);
        QCOMPARE(rig.port->settings().parity, 'n');
        QCOMPARE(rig.port->settings().dataBits, 8);
        QCOMPARE(rig.port->settings().stopBits, 1.0);
    }

    void portNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("error"); // 0: converts
        QTest::newRow("2") << QStringLiteral("2") << 2 << 0;
        QTest::newRow(" 2 ") << QStringLiteral(" 2 ") << 2 << 0;
        QTest::newRow("+3") << QStringLiteral("+3") << 3 << 0;
        QTest::newRow("007") << QStringLiteral("007") << 7 << 0;
        // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the
        // half and gives 3.
        QTest::newRow("2.5 to even") << QStringLiteral("2.5") << 2 << 0;
        QTest::newRow("3.5 to even") << QStringLiteral("3.5") << 4 << 0;
        QTest::newRow("2.51") << QStringLiteral("2.51") << 3 << 0;
        QTest::newRow("32767") << QStringLiteral("32767") << 32767 << 0;
        // Zero and negative numbers convert here; it is setting CommPort that refuses them.
        QTest::newRow("-32768") << QStringLiteral("-32768") << -32768 << 0;
        QTest::newRow("0") << QStringLiteral("0") << 0 << 0;
        QTest::newRow("-1") << QStringLiteral("-1") << -1 << 0;
        // Text that is no number gives 13, a number outside 16 bits gives 6.
        QTest::newRow("abc") << QStringLiteral("abc") << 0 << 13;
        QTest::newRow("empty") << QString() << 0 << 13;
        QTest::newRow("space") << QStringLiteral(" ") << 0 << 13;
        QTest::newRow("full-width 2") << QStringLiteral("２") << 0 << 13;
        QTest::newRow("12ab") << QStringLiteral("12ab") << 0 << 13;
        QTest::newRow("1 2") << QStringLiteral("1 2") << 0 << 13;
        QTest::newRow("sign alone") << QStringLiteral("-") << 0 << 13;
        QTest::newRow("99999") << QStringLiteral("99999") << 0 << 6;
        QTest::newRow("-40000") << QStringLiteral("-40000") << 0 << 6;
        QTest::newRow("32768") << QStringLiteral("32768") << 0 << 6;
        // The range is checked after rounding: 32767.5 becomes 32768, one more than fits.
        QTest::newRow("32767.5 rounds over") << QStringLiteral("32767.5") << 0 << 6;
        QTest::newRow("40 digits") << QString(40, QLatin1Char('9')) << 0 << 6;
    }
    void portNumber() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QFETCH(int, error);
        // The conversion returns either the number or the error and raises nothing, so the
        // alternative is checked before std::get, which throws on the wrong one.
        const auto converted = toPortNumber(text);
        if (error == 0) {
            QVERIFY(std::holds_alternative<int16_t>(converted));
            QCOMPARE(int(std::get<int16_t>(converted)), number);
            return;
        }
        QVERIFY(std::holds_alternative<CommError>(converted));
        const auto &e = std::get<CommError>(converted);
        QCOMPARE(e.number, error);
        QCOMPARE(e.description,
                 error == 13 ? QStringLiteral("类型不匹配") : QStringLiteral("溢出"));
    }

    void commPortBelowOneIsInvalid_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("-32768") << -32768;
    }
    void commPortBelowOneIsInvalid() {
        QFETCH(int, port);
        Rig rig;
        const auto error = raised([&] { rig.comm.setCommPort(int16_t(port)); });
        QVERIFY(error);
        QCOMPARE(error->number, 8002);
        // The refused number must leave the earlier port selected, and the check after it shows
        // that no backend came into being for that number.
        QCOMPARE(rig.comm.CommPort(), int16_t(1));
        QVERIFY(!rig.registry.backendFor(int16_t(port)));
    }
};

// A QCoreApplication is enough, as no window is shown; its event loop delivers the queued receive
// events.
QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
