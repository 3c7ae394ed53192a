#include "forms/demo/logic/sendprogress.h"
#include "forms/demo/logic/statusline.h"
#include "forms/demo/logic/statustext.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/receiverig.h"
#include "support/testtools.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(StatusFacts)

namespace {

StatusFacts openOn(const QString &device, bool modemLines) {
    StatusFacts facts;
    facts.open = true;
    facts.port = 2;
    facts.device = device;
    facts.settings = QStringLiteral("1200,n,8,1");
    facts.modemLines = modemLines;
    facts.dtr = true;
    facts.dsr = false;
    return facts;
}

// A device that takes nothing: a send's bytes wait, and wait.
class StalledPort : public ScriptedPort {
public:
    qint64 pendingOutput() const override { return 1000; }
};

} // namespace

// The status line's text, a send's progress and how often the line changes, without a window.
class TestStatusLine : public QObject {
    Q_OBJECT

private slots:
    void text_data() {
        QTest::addColumn<StatusFacts>("facts");
        QTest::addColumn<QString>("text");
        StatusFacts closed;
        QTest::newRow("closed") << closed << QStringLiteral("未打开 · 收 0 · 发 0 · 应答 0");
        StatusFacts device = openOn(QStringLiteral("/dev/ttyUSB0"), true);
        device.received = 12345;
        device.sent = 678;
        device.replies = 9;
        QTest::newRow("device with modem lines")
            << device
            << QStringLiteral("COM2 → /dev/ttyUSB0 · 1200,n,8,1 · DTR ● DSR ○ · 收 12 345 · "
                              "发 678 · 应答 9");
        StatusFacts pty = openOn(QStringLiteral("/dev/pts/3"), false);
        pty.received = 1000000;
        QTest::newRow("pseudo-terminal without lines")
            << pty
            << QStringLiteral("COM2 → /dev/pts/3 · 1200,n,8,1 · DTR 无 DSR 无 · 收 1 000 000 · "
                              "发 0 · 应答 0");
        StatusFacts sending = openOn(QStringLiteral("sim"), true);
        sending.dtr = false;
        sending.dsr = true;
        sending.dropped = 17;
        sending.progress = QStringLiteral("发送 45% · 剩余 12 s");
        QTest::newRow("sim, sending, bytes dropped")
            << sending
            << QStringLiteral("COM2 → sim · 1200,n,8,1 · DTR ○ DSR ● · 收 0 · 发 0 · 应答 0 · "
                              "丢弃 17 · 发送 45% · 剩余 12 s");
    }
    void text() {
        QFETCH(StatusFacts, facts);
        QFETCH(QString, text);
        QCOMPARE(statustext(facts), text);
    }

    void progress_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("seconds");
        // 100 kB at 1200 baud: 120 bytes a second, about 14 minutes.
        QTest::newRow("100 kB at 1200 just queued")
            << 100'000LL << 100'000LL << 1200 << true << 0 << 834LL;
        QTest::newRow("45% out") << 100'000LL << 55'000LL << 1200 << true << 45 << 459LL;
        QTest::newRow("last byte waits") << 100LL << 1LL << 9600 << true << 99 << 1LL;
        QTest::newRow("all out") << 100LL << 0LL << 9600 << false << 100 << 0LL;
        QTest::newRow("more pending than sent is clamped")
            << 10LL << 50LL << 1200 << true << 0 << 1LL;
        QTest::newRow("empty send") << 0LL << 0LL << 1200 << false << 100 << 0LL;
    }
    void progress() {
        QFETCH(qint64, total);
        QFETCH(qint64, pending);
        QFETCH(int, baud);
        QFETCH(bool, running);
        QFETCH(int, percent);
        QFETCH(qint64, seconds);
        SendProgress p;
        p.queue(total, baud);
        p.advance(total - pending);
        QCOMPARE(p.running(), running);
        QCOMPARE(p.percent(), percent);
        QCOMPARE(p.secondsLeft(), seconds);
        QCOMPARE(p.text(), running
                               ? QStringLiteral("发送 %1% · 剩余 %2 s").arg(percent).arg(seconds)
                               : QString());
    }

    // A send clicked while one runs joins it: the progress, the time left and the stop cover
    // both; one clicked after the first has ended starts afresh.
    void stoppedSendCountsWhatWentOut_data() {
        QTest::addColumn<qint64>("second");   // queued after the first 31 232 bytes went
        QTest::addColumn<bool>("firstEnded"); // the first send's every byte went first
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("one send") << 0LL << false << 100'000LL << 31'232LL << 574LL;
        QTest::newRow("a second send joins the first")
            << 100'000LL << false << 200'000LL << 31'232LL << 1407LL;
        QTest::newRow("a second send after the first ended")
            << 100'000LL << true << 100'000LL << 31'232LL << 574LL;
    }
    void stoppedSendCountsWhatWentOut() {
        QFETCH(qint64, second);
        QFETCH(bool, firstEnded);
        QFETCH(qint64, total);
        QFETCH(qint64, sent);
        QFETCH(qint64, seconds);
        SendProgress p;
        p.queue(100'000, 1200);
        if (firstEnded) {
            p.advance(100'000);
            QVERIFY(!p.running());
        }
        p.advance(31'232);
        p.queue(second, 1200);
        if (firstEnded)
            p.advance(31'232);
        QCOMPARE(p.total(), total);
        QCOMPARE(p.sent(), sent);
        QCOMPARE(p.secondsLeft(), seconds);
        p.drop(total); // more than waits: only what waits is dropped
        QVERIFY(!p.running());
        QCOMPARE(p.sent(), sent);
        QCOMPARE(p.dropped(), total - sent);
        QCOMPARE(p.text(), QString());
        p.advance(5); // nothing runs: nothing more goes
        QCOMPARE(p.sent(), sent);
    }

    // A file's unread part counts from its start: the progress covers the whole file, its
    // chunks queued take from it, and a stop drops it with what waits at the device.
    void awaitedBytesJoinTheSend() {
        SendProgress p;
        p.await(100'000, 1200);
        QVERIFY(p.running());
        QCOMPARE(p.total(), 100'000LL);
        p.queue(16'384, 1200);
        QCOMPARE(p.total(), 100'000LL);
        QCOMPARE(p.awaited(), 100'000LL - 16'384);
        p.advance(50'000); // only what was queued can have gone
        QCOMPARE(p.sent(), 16'384LL);
        QCOMPARE(p.percent(), 16);
        QCOMPARE(p.secondsLeft(), 697LL);
        p.queue(16'384, 1200);
        p.advance(1'000);
        p.drop(15'384);
        QVERIFY(!p.running());
        QCOMPARE(p.awaited(), 0LL);
        QCOMPARE(p.sent(), 17'384LL);
        QCOMPARE(p.dropped(), 100'000LL - 17'384);
        // A stop with nothing at the device still drops what was awaited.
        p.await(500, 1200);
        p.drop(0);
        QCOMPARE(p.dropped(), 500LL);
        QVERIFY(!p.running());
    }

    // A second of arrivals changes the line at most four times a second, and once the bytes
    // stop nothing runs and nothing changes.
    void countsChangeAtMostFourTimesASecondAndNeverIdle() {
        ReceiveRig<> rig(true);
        StatusLine line(rig.comm());
        QSignalSpy changes(&line, &StatusLine::textChanged);
        QElapsedTimer clock;
        clock.start();
        // When each change came: the rule is the gap between changes, however late a loaded
        // machine runs the timers.
        QList<qint64> changedAt;
        connect(&line, &StatusLine::textChanged, this,
                [&changedAt, &clock] { changedAt << clock.elapsed(); });
        int arrivals = 0;
        while (clock.elapsed() < 1000) {
            rig.port().arrive("x", false);
            line.addTaken({.payloadBytes = 1});
            ++arrivals;
            QTest::qWait(2);
        }
        QTRY_VERIFY(!line.pacing());
        QVERIFY(arrivals > 100);
        QVERIFY(changes.size() >= 2);
        // A precise timer comes on time; 2% is left for the clock read after it.
        for (qsizetype i = 1; i < changedAt.size(); ++i)
            QVERIFY2(changedAt[i] - changedAt[i - 1] >= StatusLine::kCountsIntervalMs - 5,
                     qPrintable(QStringLiteral("change %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(changedAt[i] - changedAt[i - 1])));
        QVERIFY(line.text().contains(QStringLiteral("收 %1").arg(groupedcount(arrivals))));
        const int settled = static_cast<int>(changes.size());
        QTest::qWait(500);
        QCOMPARE(changes.size(), settled);
        QVERIFY(!line.pacing());
    }

    // A view's redraw brings a refresh along that is due within kCatchUpMs, so that one paint
    // serves both; one due later waits its turn, and with nothing due nothing changes.
    void catchUpBringsANearlyDueRefreshAlong() {
        ReceiveRig<> rig(true);
        StatusLine line(rig.comm());
        line.reset();
        rig.port().arrive("x", false);
        line.addTaken({.payloadBytes = 1});
        QTRY_VERIFY(line.text().contains(QStringLiteral("收 1 ")));
        QSignalSpy changes(&line, &StatusLine::textChanged);
        line.catchUp();
        QVERIFY(changes.isEmpty());

        rig.port().arrive("y", false);
        line.addTaken({.payloadBytes = 1});
        QVERIFY(line.dueInMs() > StatusLine::kCatchUpMs);
        line.catchUp();
        QVERIFY(changes.isEmpty());
        QVERIFY(line.pacing());
        // Waits until the refresh is nearly due; a loaded machine may run it first, and then
        // the counts go on for another try.
        for (int tries = 0; tries < 5 && changes.isEmpty(); ++tries) {
            while (line.pacing() && line.dueInMs() > StatusLine::kCatchUpMs)
                QTest::qWait(5);
            if (!line.pacing()) {
                changes.clear();
                rig.port().arrive("z", false);
                line.addTaken({.payloadBytes = 1});
                continue;
            }
            line.catchUp();
            QCOMPARE(changes.size(), 1);
            QVERIFY(!line.pacing());
        }
        QCOMPARE(changes.size(), 1);
        QCOMPARE(line.text(), statustext(line.facts()));
    }

    // While counts flow, a change of the lines is not held back to the counts' pace.
    void linesShowWithinATenthWhileCountsFlow() {
        ReceiveRig<> rig(true);
        StatusLine line(rig.comm());
        line.reset();
        rig.port().arrive("x", false);
        line.addTaken({.payloadBytes = 1});
        QTRY_VERIFY(line.text().contains(QStringLiteral("收 1 ")));
        // Just after a change: more counts wait their quarter of a second.
        rig.port().arrive("y", false);
        line.addTaken({.payloadBytes = 1});
        QVERIFY(line.dueInMs() > StatusLine::kIntervalMs);
        rig.comm().setDTREnable(false);
        QVERIFY(line.pacing());
        QVERIFY(line.dueInMs() <= StatusLine::kIntervalMs);
        QTRY_VERIFY(line.text().contains(QStringLiteral("DTR ○")));
        QVERIFY(line.text().contains(QStringLiteral("收 2 ")));
    }

    // A send the device does not take is looked at at the counts' pace, not without pause.
    void stalledSendIsLookedAtCalmly() {
        ReceiveRig<StalledPort> rig(true);
        StatusLine line(rig.comm());
        line.reset();
        rig.comm().setDTREnable(false); // payload
        rig.comm().setOutput(QByteArray(1000, 'a'));
        QVERIFY(line.isSending());
        QTRY_VERIFY(line.text().contains(QStringLiteral("发送 0% · 剩余 ")));
        const double cpuBefore = cpuSeconds();
        QTest::qWait(500);
        // Looking four times a second costs next to nothing; a look after every look would
        // take the whole half second.
        QVERIFY2(cpuSeconds() - cpuBefore < 0.15,
                 qPrintable(QString::number(cpuSeconds() - cpuBefore)));
        QVERIFY(line.pacing());
        QVERIFY(line.dueInMs() <= StatusLine::kCountsIntervalMs);
    }

    // A simulated module on a channel with faults: the port text says them in words, and the
    // password still reads ***.
    void channelFaultsShow() {
        PortRegistry registry;
        registerSimulatedPorts(registry);
        QVERIFY(registry
                    .mapArguments({QStringLiteral("2=sim:desk@127.0.0.1:1?password=secret&"
                                                  "fade=2000/300&ber=1e-4")})
                    .isEmpty());
        MSComm comm(registry);
        StatusLine line(comm);
        comm.setCommPort(2);
        comm.setPortOpen(true);
        QVERIFY(comm.PortOpen());
        QTRY_VERIFY2(line.text().startsWith(QStringLiteral(
                         "COM2 → sim:desk@127.0.0.1:1?password=*** · fade 2000/300 ms · ber 1e-4 · "
                         "9600,n,8,1")),
                     qPrintable(line.text()));
        comm.setPortOpen(false);
    }

    void portAndLinesShowAsTheyChange() {
        ReceiveRig<> rig(true);
        StatusLine line(rig.comm());
        line.reset();
        QVERIFY(
            line.text().startsWith(QStringLiteral("COM1 → scripted · 1200,n,8,1 · DTR ● DSR ○")));
        rig.comm().setDTREnable(false);
        rig.port().arrive(QByteArray::fromHex("d7"), true);
        QTRY_VERIFY(line.text().contains(QStringLiteral("DTR ○ DSR ●")));
        rig.comm().setPortOpen(false);
        QTRY_VERIFY(line.text().startsWith(QStringLiteral("未打开 · ")));
    }
};

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
