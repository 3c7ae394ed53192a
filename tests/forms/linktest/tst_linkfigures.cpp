#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "linktest/linkreport.h"
#include "linktest/linkrun.h"
#include "linktest/testpacket.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/installbackend.h"
#include "support/linkcsv.h"
#include "support/msgboxes.h"
#include "support/scriptedport.h"
#include "support/testports.h"
#include "support/workingfolder.h"

#include <QDateTime>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <memory>

namespace {

// The far end of a link as a script: every test packet written to it comes back after
// `delayMs`, one at most every `serviceMs` (a channel that carries less than is offered), held
// back while `held` and all at once when released, and those `drop` names never, those
// `damage` names with one byte changed.
class ScriptedFarEnd : public QObject {
public:
    int delayMs = 5;
    int serviceMs = 0;
    std::function<bool(quint32)> drop = [](quint32) { return false; };
    std::function<bool(quint32)> damage = [](quint32) { return false; };
    std::function<void(const QByteArray &)> back;

    void take(const QByteArray &bytes) {
        m_in += bytes;
        // The module's queries as a test starts are no test packets: passed over.
        const qsizetype marker = m_in.indexOf(char(testpacket::kMarker0));
        m_in.remove(0, marker < 0 ? m_in.size() : marker);
        while (const std::optional<testpacket::Header> header = testpacket::readHeader(m_in)) {
            if (m_in.size() < header->length)
                break;
            QByteArray packet = m_in.left(header->length);
            m_in.remove(0, header->length);
            if (drop(header->sequence))
                continue;
            if (damage(header->sequence))
                packet[20] = char(packet[20] ^ 0x01);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            m_dueMs = std::max(now + delayMs, m_dueMs + serviceMs);
            QTimer::singleShot(int(m_dueMs - now), this, [this, packet] {
                if (m_holding)
                    m_held.push_back(packet);
                else if (back)
                    back(packet);
            });
        }
    }
    void hold() { m_holding = true; }
    void release() {
        m_holding = false;
        while (!m_held.empty()) {
            if (back)
                back(m_held.front());
            m_held.pop_front();
        }
    }

private:
    QByteArray m_in;
    qint64 m_dueMs = 0;
    bool m_holding = false;
    std::deque<QByteArray> m_held;
};

// A port behind whose line is the scripted far end.
class FarEndPort : public ScriptedPort {
public:
    FarEndPort() : ScriptedPort(QStringLiteral("farend")) {
        farEnd.back = [this](const QByteArray &bytes) { arrive(bytes, false); };
    }
    void write(const QByteArray &bytes) override {
        if (isOpen())
            farEnd.take(bytes);
    }
    ScriptedFarEnd farEnd;
};

// A link test run on its own against a scripted far end, with a short give-up time.
struct ScriptedRun {
    ScriptedFarEnd farEnd;
    LinkRun run{[this](const QByteArray &packet) { farEnd.take(packet); }, [] { return 0; }};
    ScriptedRun() {
        farEnd.back = [this](const QByteArray &bytes) { run.received(bytes); };
    }
};

constexpr qint64 kShortGiveUpMs = 300;

} // namespace

// The link test's figures against a far end that does as it is told: what is in flight at a
// stop or at the port's end, echoes that come late, damaged ones, a channel slower than the
// load, and the export's lines.
class TestLinkFigures : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<MessageBoxes> m_boxes;
    FarEndPort *m_port = nullptr;

    static demo &main() { return demo::instance(); }
    static linktest &window() { return linktest::instance(); }

    // The main window's port 2 open on the scripted far end, the link test window shown.
    void openWindow() {
        m_port = static_cast<FarEndPort *>(
            &installBackend(PortRegistry::instance(), 2, std::make_unique<FarEndPort>()));
        main().Show();
        QVERIFY(main().opencomport(QStringLiteral("9600"), QStringLiteral("2")));
        m_boxes->clear();
        main().showlinktest();
        QVERIFY(window().isVisible());
    }
    static void startWindow(int packets, int intervalMs, int bytes = 32) {
        window().PacketBytes.setValue(bytes);
        window().Interval.setValue(intervalMs);
        window().Packets.setValue(packets);
        window().Mode.setListIndex(int(LinkMode::Send));
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
    }
    static LinkSettings shortSettings(quint32 packets, int intervalMs) {
        LinkSettings settings{32, intervalMs, packets, LinkMode::Send};
        settings.lostAfterMs = kShortGiveUpMs;
        return settings;
    }

private slots:
    void init() {
        resetTool();
        m_folder = std::make_unique<WorkingFolder>();
        QVERIFY(m_folder->isValid());
        m_boxes = std::make_unique<MessageBoxes>();
    }
    void cleanup() {
        resetTool();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_boxes.reset();
        m_folder.reset();
    }

    // Two link test windows on one desk tell their ports apart.
    void titleNamesThePort() {
        openWindow();
        QCOMPARE(window().window()->windowTitle(), QStringLiteral("链路测试 - COM2"));
    }

    // 停止 while echoes are on their way: they are waited for and counted, none as lost; a
    // second 停止 ends the wait, what is still on its way shown apart as 在途.
    void stopWaitsForInFlight_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("stopAgain");
        QTest::newRow("10 ms") << 10 << false;
        QTest::newRow("100 ms") << 100 << false;
        QTest::newRow("10 ms, 停止 twice") << 10 << true;
    }
    void stopWaitsForInFlight() {
        QFETCH(int, intervalMs);
        QFETCH(bool, stopAgain);
        openWindow();
        m_port->farEnd.delayMs = 400;
        startWindow(0, intervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(window().run().figures().received >= 2, 10000);
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
        const quint64 sent = window().run().figures().sent;
        QVERIFY(window().run().figures().inFlight > 0);
        QVERIFY(window().run().stopping());
        QVERIFY(window().Note.Caption().contains(QStringLiteral("正在等待在途的")));
        if (stopAgain) {
            QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
            QVERIFY(!window().run().running());
            const LinkFigures f = window().run().figures();
            QVERIFY(f.inFlight > 0);
            QCOMPARE(f.lost, 0u);
            QCOMPARE(f.received + f.inFlight, sent);
            QVERIFY(window().Note.Caption().contains(
                QStringLiteral("仍有 %1 包在途，不计为丢失").arg(f.inFlight)));
            QVERIFY(window().Figures[7].Caption() == QStringLiteral("在途 %1").arg(f.inFlight));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window().run().running(), 10000);
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.sent, sent); // nothing more went after 停止
        QCOMPARE(f.received, sent);
        QCOMPARE(f.lost, 0u);
        QCOMPARE(f.inFlight, 0u);
        QVERIFY(window().Figures[2].Caption() == QStringLiteral("丢失 0"));
    }

    // Any end of the port ends a running test at once, and the window says why; what was on
    // its way is in flight, not lost.
    void portEndStopsTheTest_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("said");
        QTest::newRow("device lost") << "lost"
                                     << "串口设备已断开（串口设备 farend 已断开。）";
        QTest::newRow("串口配置 opened") << "dialog"
                                         << "打开了“串口配置”，串口已关闭";
        QTest::newRow("port closed") << "close"
                                     << "串口已关闭";
        QTest::newRow("main window closed") << "main"
                                            << "主窗口已关闭，串口随之关闭";
    }
    void portEndStopsTheTest() {
        QFETCH(QString, end);
        QFETCH(QString, said);
        openWindow();
        m_port->farEnd.delayMs = 200;
        startWindow(0, 20);
        QTRY_VERIFY_WITH_TIMEOUT(window().run().figures().received >= 3, 10000);
        // The box about a lost device stays a while; the test does not run on beneath it.
        m_boxes->setAnswerAfter(1000);
        quint64 sentUnderBox = 0;
        bool runningUnderBox = true;
        m_boxes->setWhileShown([&](const MessageBoxes::Shown &) {
            sentUnderBox = window().run().figures().sent;
            runningUnderBox = window().run().running();
        });
        if (end == QLatin1String("lost")) {
            const quint64 sentAtLoss = window().run().figures().sent;
            m_port->loseDevice();
            QVERIFY(m_boxes->waitFor(1));
            QVERIFY(!runningUnderBox);
            QVERIFY(sentUnderBox <= sentAtLoss + 1);
        } else if (end == QLatin1String("dialog")) {
            comport::instance().Load();
            comport::instance().Unload();
        } else if (end == QLatin1String("close")) {
            main().MSComm1.setPortOpen(false);
        } else {
            main().Unload();
        }
        QVERIFY(!window().run().running());
        const LinkFigures f = window().run().figures();
        QTest::qWait(200);
        QCOMPARE(window().run().figures().sent, f.sent);
        QCOMPARE(f.lost, 0u);
        QVERIFY2(window().run().note().contains(QStringLiteral("测试已中止：%1。").arg(said)),
                 qPrintable(window().run().note()));
        if (window().isLoaded()) {
            QCOMPARE(window().Note.Caption(), window().run().note());
            QVERIFY(window().Start.Enabled());
        }
    }

    // The final 吞吐量 is over the time packets flowed, not the wait for the last lost one.
    void throughputOverFlowTime() {
        openWindow();
        m_port->farEnd.drop = [](quint32 sequence) { return sequence % 10 == 9; };
        QSignalSpy finished(&window().run(), &LinkRun::finished);
        QElapsedTimer clock;
        clock.start();
        startWindow(100, 20);
        QVERIFY(finished.wait(30000));
        const qint64 wholeMs = clock.elapsed();
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.received, 90u);
        QCOMPARE(f.lost, 10u);
        // The last echo came at least a give-up time before the end.
        const auto flowedAtMost = double(wholeMs - LinkTally::kLostAfterMs + 1000);
        QVERIFY2(f.bytesPerSecond >= 90 * 32 * 1000.0 / flowedAtMost,
                 qPrintable(QString::number(f.bytesPerSecond)));
    }

    // A channel that carries less than is offered: 发送 holds back while the packets gone
    // since the last echo reach the bound, so the round trips stay those of the channel, and
    // the window says so.
    void pacedByWhatIsInFlight() {
        openWindow();
        m_port->farEnd.serviceMs = 30; // a third of the 10 ms interval's load
        startWindow(0, 10);
        QTest::qWait(3000);
        const LinkFigures f = window().run().figures();
        QVERIFY(f.roundTripLeast);
        QVERIFY2(*f.roundTripMost < 1000, qPrintable(QString::number(*f.roundTripMost)));
        QVERIFY(window().run().pacedTurns() > 0);
        QVERIFY(f.sent <= f.received + f.inFlight + f.lost);
        QTRY_VERIFY(window().Note.Caption().contains(QStringLiteral("信道跟不上发送")));
        QVERIFY(window().Figures[7].Caption().startsWith(QStringLiteral("在途 ")));
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window().run().running(), 10000);
        QCOMPARE(window().run().figures().lost, 0u);
    }

    // Echoes held back past the give-up time, then let go: each counts once, as late, no
    // longer lost and not out of order; the sender's 已收 goes on counting after the stall.
    void lateEchoesCountOnce() {
        ScriptedRun scripted;
        LinkRun &run = scripted.run;
        QCOMPARE(run.start(shortSettings(0, 20)), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(run.figures().received >= 10, 10000);
        scripted.farEnd.hold();
        QTRY_VERIFY_WITH_TIMEOUT(run.figures().lost >= 3, 10000);
        QTest::qWait(int(kShortGiveUpMs) * 3);
        const LinkFigures stalled = run.figures();
        scripted.farEnd.release();
        QTRY_VERIFY_WITH_TIMEOUT(run.figures().received >= stalled.received + stalled.lost + 20,
                                 10000);
        run.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 10000);
        const LinkFigures f = run.figures();
        QVERIFY(f.late >= stalled.lost);
        QCOMPARE(f.lost, 0u);
        QCOMPARE(f.outOfOrder, 0u);
        QCOMPARE(f.duplicates, 0u);
        QCOMPARE(f.received, f.sent);
        const QString path = m_folder->filePath(QStringLiteral("late.csv"));
        QCOMPARE(run.exportTo(path), std::nullopt);
        const LinkCsv csv = LinkCsv::read(path);
        QCOMPARE(qsizetype(csv.statuses.count(QStringLiteral("迟到"))), qsizetype(f.late));
        QCOMPARE(csv.statuses.size(), qsizetype(f.sent));
    }

    // A peer that reported and then fell silent: at the end the sender waits a while for a
    // report that came after the last echo, says so at a stop, and a second 停止 ends the wait;
    // the figures then go by the last report and the echoes after it.
    void waitsForTheLastReport() {
        ScriptedRun scripted;
        LinkRun &run = scripted.run;
        quint32 received = 0;
        scripted.farEnd.back = [&](const QByteArray &bytes) {
            const quint32 sequence = testpacket::readHeader(bytes)->sequence;
            run.received(bytes);
            if (sequence < 5)
                run.received(linkreport::make({run.testId(), ++received, sequence}));
        };
        QCOMPARE(run.start(shortSettings(10, 20)), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(run.figures().received == 10, 10000);
        QVERIFY(run.running()); // no report after the last echo yet
        run.stop();
        QVERIFY(run.stopping());
        QVERIFY2(run.note().contains(QStringLiteral("正在等待对端的接收报告")),
                 qPrintable(run.note()));
        run.stop();
        QVERIFY(!run.running());
        QVERIFY(run.note().contains(QStringLiteral("停止时没有等到对端的接收报告")));
        const LinkFigures f = run.figures();
        QVERIFY(f.outbound && f.inbound);
        QCOMPARE(f.outbound->counted, 10u);
        QCOMPARE(f.outbound->arrived, 10u);
        QCOMPARE(f.inbound->arrived, 10u);

        // Left alone, the wait ends by itself.
        received = 0;
        QSignalSpy finished(&run, &LinkRun::finished);
        QCOMPARE(run.start(shortSettings(10, 20)), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(run.figures().received == 10, 10000);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(finished.wait(int(LinkRun::kReportWaitMs) + 10000));
        QVERIFY(waited.elapsed() >= LinkRun::kReportWaitMs - 1000);
        QVERIFY(!run.cutShort());
    }

    // Damaged echoes count once, as 误码 on the packet their neighbours tell; where they do
    // not tell, the packets are lost and the damage is counted apart.
    void damagedCountedOnce_data() {
        QTest::addColumn<QList<quint32>>("damaged");
        QTest::addColumn<QList<quint32>>("dropped");
        QTest::addColumn<QStringList>("statuses");
        const QString ok = QStringLiteral("收到");
        const QString crc = QStringLiteral("误码");
        const QString lost = QStringLiteral("丢失");
        QTest::newRow("5 damaged") << QList<quint32>{5} << QList<quint32>{}
                                   << QStringList{ok, ok, ok, ok, ok, crc, ok, ok, ok, ok};
        QTest::newRow("5 and 6 damaged") << QList<quint32>{5, 6} << QList<quint32>{}
                                         << QStringList{ok, ok, ok, ok, ok, crc, crc, ok, ok, ok};
        QTest::newRow("the first damaged") << QList<quint32>{0} << QList<quint32>{}
                                           << QStringList{crc, ok, ok, ok, ok, ok, ok, ok, ok, ok};
        QTest::newRow("the last damaged") << QList<quint32>{9} << QList<quint32>{}
                                          << QStringList{ok, ok, ok, ok, ok, ok, ok, ok, ok, crc};
        QTest::newRow("5 lost, 6 damaged: cannot tell")
            << QList<quint32>{6} << QList<quint32>{5}
            << QStringList{ok, ok, ok, ok, ok, lost, lost, ok, ok, ok};
    }
    void damagedCountedOnce() {
        QFETCH(QList<quint32>, damaged);
        QFETCH(QList<quint32>, dropped);
        QFETCH(QStringList, statuses);
        ScriptedRun scripted;
        scripted.farEnd.damage = [&](quint32 s) { return damaged.contains(s); };
        scripted.farEnd.drop = [&](quint32 s) { return dropped.contains(s); };
        QSignalSpy finished(&scripted.run, &LinkRun::finished);
        QCOMPARE(scripted.run.start(shortSettings(10, 20)), std::nullopt);
        QVERIFY(finished.wait(10000));
        const LinkFigures f = scripted.run.figures();
        QCOMPARE(f.crcErrors, quint64(damaged.size()));
        QCOMPARE(f.lost, quint64(statuses.count(QStringLiteral("丢失"))));
        QCOMPARE(f.received, quint64(statuses.count(QStringLiteral("收到"))));
        const QString path = m_folder->filePath(QStringLiteral("damaged.csv"));
        QCOMPARE(scripted.run.exportTo(path), std::nullopt);
        const LinkCsv csv = LinkCsv::read(path);
        QCOMPARE(csv.sequences, (QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(csv.statuses, statuses);
    }
};

QTEST_MAIN(TestLinkFigures)
#include "tst_linkfigures.moc"
