#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "forms/linktest/lossplot.h"
#include "forms/linktest/sweepplot.h"
#include "linktest/csvjournal.h"
#include "linktest/linkrun.h"
#include "linktest/sweepcsv.h"
#include "linktest/testpacket.h"
#include "report/testreport.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/airengines.h"
#include "support/linkcsv.h"
#include "support/linkpeer.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "support/workingfolder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kBaud = 115200;
constexpr int kPackets = 200;
constexpr int kPacketBytes = 32;
constexpr int kIntervalMs = 20;

// The time a packet takes over a line or the air at the baud rate, 10 bits a byte.
constexpr double airMs(int bytes) {
    return bytes * 10'000.0 / kBaud;
}

// Whether `lost` of `count` packets is within `sigmas` standard deviations of losing each with
// probability `share`.
bool withinBinomialSpread(quint64 lost, int count, double share, double sigmas = 3) {
    const double spread = sigmas * std::sqrt(count * share * (1 - share));
    return std::abs(double(lost) - count * share) <= spread;
}

} // namespace

// The link test window of this tool against a second tool's link test, two simulated modules on
// one channel, in each mode; and against the simulated module alone, whose echo peer sends every
// packet back by itself.
class TestLinkChannel : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus; // the channel's session bus, the test's own
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<MessageBoxes> m_boxes;

    static demo &main() { return demo::instance(); }
    static linktest &window() { return linktest::instance(); }
    static QString channel() {
        return QStringLiteral("lt%1-%2").arg(getpid()).arg(
            QString::fromLatin1(QTest::currentTestFunction()));
    }
    static QString target(const QString &options) {
        return QStringLiteral("sim:") + channel() + options;
    }

    // Opens the main window's port 2 on `target` and shows the link test window.
    void openOn(const QString &target) {
        PortRegistry::instance().map(2, target);
        main().Show();
        QVERIFY(main().opencomport(QString::number(kBaud), QStringLiteral("2")));
        QVERIFY(m_boxes->waitFor(2));
        m_boxes->clear();
        main().showlinktest();
        QVERIFY(window().isVisible());
    }
    // Sets the window's settings as the user would and clicks 开始.
    static void startWindow(LinkMode mode, int packets = kPackets) {
        window().PacketBytes.setValue(kPacketBytes);
        window().Interval.setValue(kIntervalMs);
        window().Packets.setValue(packets);
        window().Mode.setListIndex(int(mode));
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
    }
    static LinkSettings peerSettings(LinkMode mode) {
        return {kPacketBytes, kIntervalMs, quint32(kPackets), mode};
    }
    // What the window's labels show, joined.
    static QString shownFigures() {
        QStringList texts;
        for (const auto &label : window().Figures)
            texts << label.Caption();
        return texts.join(u'|');
    }
    // Clicks 停止 and waits while the packets in flight are waited for, up to the give-up time.
    static bool stopWindow() {
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
        return QTest::qWaitFor([] { return !window().run().running(); },
                               int(LinkTally::kLostAfterMs) + 10000);
    }
    // The window's figures once its last packet is out and `settleMs` more have passed.
    static LinkFigures windowAfterSending(int settleMs) {
        static_cast<void>(QTest::qWaitFor(
            [] { return window().run().figures().sent >= quint64(kPackets); }, 30000));
        QTest::qWait(settleMs);
        return window().run().figures();
    }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
    }
    void cleanupTestCase() { m_bus.reset(); }
    void init() {
        m_bus->useAsSessionBus();
        resetTool();
        m_folder = std::make_unique<WorkingFolder>();
        QVERIFY(m_folder->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
        registerSimulatedPorts(PortRegistry::instance());
        m_boxes = std::make_unique<MessageBoxes>();
    }
    void cleanup() {
        resetTool();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_boxes.reset();
        m_folder.reset();
    }

    // The simulated module alone: its echo peer returns every packet, the window counts them
    // all back, with round trips of at least both ways' line and air times.
    void echoPeerAlone() {
        openOn(QStringLiteral("sim"));
        if (QTest::currentTestFailed())
            return;
        QSignalSpy finished(&window().run(), &LinkRun::finished);
        startWindow(LinkMode::Send, 50);
        QVERIFY(!window().Start.Enabled());
        QVERIFY(finished.wait(30000));
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.sent, 50u);
        QCOMPARE(f.received, 50u);
        QCOMPARE(f.lost + f.duplicates + f.outOfOrder + f.crcErrors, 0u);
        QVERIFY(f.roundTripLeast && *f.roundTripLeast >= std::floor(2 * airMs(kPacketBytes)));
        QVERIFY(f.bytesPerSecond > 0);
        QCOMPARE(shownFigures(), figuretexts::of(f, LinkMode::Send).join(u'|'));
        QVERIFY(shownFigures().contains(QStringLiteral("已发 50|已收 50|丢失 0")));
        QVERIFY(shownFigures().contains(QStringLiteral("丢包率 0.0 % (0.0–7.1 %)")));
        // The simulated module's echo peer tells nothing of what it received: the round trips
        // only, as from a peer of an older kind.
        QCOMPARE(f.outbound, std::nullopt);
        QVERIFY(shownFigures().endsWith(QStringLiteral("|去程 -|回程 -")));
        QVERIFY(window().Start.Enabled());
        QVERIFY(!window().Stop.Enabled());

        // The export: one line a packet, every one arrived, then the summary.
        const QString csv = m_folder->filePath(QStringLiteral("run.csv"));
        QCOMPARE(window().run().exportTo(csv), std::nullopt);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text.count(QStringLiteral(",收到\r\n")), 50);
        QVERIFY(text.contains(QStringLiteral("已收,50\r\n")));
    }

    // A closed port is said, as the other windows say it, and no test starts.
    void closedPort() {
        main().Show();
        main().showlinktest();
        startWindow(LinkMode::Send);
        QCOMPARE(m_boxes->texts(),
                 QStringList{QStringLiteral("串口没有打开！请先点击“串口配置”打开串口。")});
        QVERIFY(!window().run().running());
    }

    // 发送 here, 接收 there: the other side counts the share this module loses.
    void sendToReceiver() {
        LinkPeer peer(kBaud, target(QString()));
        QVERIFY(peer.open());
        openOn(target(QStringLiteral("?loss=20&seed=11")));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Receive)), std::nullopt);
        startWindow(LinkMode::Send);
        const LinkFigures here = windowAfterSending(500);
        QCOMPARE(here.sent, quint64(kPackets));
        QCOMPARE(here.received, 0u); // nothing sends back
        const LinkFigures there = peer.run.figures();
        QVERIFY2(withinBinomialSpread(there.lost, kPackets, 0.2),
                 qPrintable(QString::number(there.lost)));
        QVERIFY(there.lost > 0);
        QCOMPARE(there.duplicates + there.outOfOrder + there.crcErrors, 0u);
        // It saw the numbers from the first to the last that came, every one that came.
        QVERIFY(there.received + there.lost <= quint64(kPackets));
        QVERIFY(stopWindow());
        QCOMPARE(window().run().figures().lossPercent, 100.0);
    }

    // 发送 here, 回送 there: lost bursts and added delay show in the round trips here, and the
    // peer's reports tell on which way the packets were lost.
    void sendToEcho_data() {
        QTest::addColumn<QString>("here");
        QTest::addColumn<QString>("there");
        QTest::addColumn<double>("loss");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("lostOut"); // lost on the way out (去程), else on the way back
        // The peer's echoes leave together when its turn takes two packets at once (under load),
        // and one burst's loss then takes both: fewer draws, a wider spread.
        QTest::addColumn<double>("sigmas");
        QTest::newRow("loss=20 here") << "?loss=20&seed=5"
                                      << "" << 0.2 << 0 << true << 3.0;
        QTest::newRow("loss=20 there") << ""
                                       << "?loss=20&seed=5" << 0.2 << 0 << false << 6.0;
        QTest::newRow("delay=100 both ways") << "?delay=100"
                                             << "?delay=100" << 0.0 << 100 << false << 3.0;
    }
    void sendToEcho() {
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(double, loss);
        QFETCH(int, delayMs);
        QFETCH(bool, lostOut);
        QFETCH(double, sigmas);
        LinkPeer peer(kBaud, target(there));
        QVERIFY(peer.open());
        openOn(target(here));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Echo)), std::nullopt);
        startWindow(LinkMode::Send);
        static_cast<void>(windowAfterSending(2 * delayMs + 500));
        QVERIFY(stopWindow());
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.sent, quint64(kPackets));
        // The peer's module cuts its line into bursts as the bytes come; a loaded machine can
        // cut an echo, and a burst lost on the way back then leaves the rest of it damaged.
        // A damaged echo is put on its packet when the damage since the last whole echo is as
        // many as the numbers missing between; where a lost burst also took the next echo it
        // cannot be, and that packet counts as lost as well as damaged.
        const quint64 damaged = lostOut || loss == 0 ? 0 : f.crcErrors;
        if (damaged == 0) {
            QCOMPARE(f.received + f.lost, quint64(kPackets));
        } else {
            QVERIFY(f.received + f.lost <= quint64(kPackets));
            QVERIFY(f.received + f.lost + damaged >= quint64(kPackets));
        }
        if (loss > 0) {
            QVERIFY2(withinBinomialSpread(f.lost + damaged, kPackets, loss, sigmas),
                     qPrintable(QString::number(f.lost)));
            QVERIFY(f.lost > 0);
        } else {
            QCOMPARE(f.lost, 0u);
        }
        // Each way at least the delay and the air time.
        QVERIFY(f.roundTripLeast);
        QVERIFY2(*f.roundTripLeast >= 2 * delayMs + std::floor(2 * airMs(kPacketBytes)),
                 qPrintable(QString::number(*f.roundTripLeast)));
        QVERIFY(*f.roundTrip95 >= *f.roundTripLeast && *f.roundTripMost >= *f.roundTrip95);
        if (lostOut || loss == 0)
            QCOMPARE(peer.run.figures().received, f.received + f.duplicates);
        QVERIFY(
            shownFigures().contains(QStringLiteral("丢包率 %1 % (").arg(f.lossPercent, 0, 'f', 1)));
        // Each way apart: what the peer received, and of that what came back.
        QVERIFY(f.outbound && f.inbound);
        const DirectionFigures &out = *f.outbound;
        const DirectionFigures &back = *f.inbound;
        QCOMPARE(out.counted, quint64(kPackets));
        QCOMPARE(out.arrived, peer.run.figures().received);
        QCOMPARE(back.counted, out.arrived);
        QCOMPARE(back.arrived, f.received);
        const DirectionFigures &lossy = lostOut ? out : back;
        const DirectionFigures &clean = lostOut ? back : out;
        QCOMPARE(clean.arrived, clean.counted);
        QVERIFY2(
            withinBinomialSpread(lossy.counted - lossy.arrived, int(lossy.counted), loss, sigmas),
            qPrintable(QString::number(lossy.counted - lossy.arrived)));
        QVERIFY(loss == 0 || lossy.arrived < lossy.counted);
        QVERIFY2(shownFigures().contains(QStringLiteral("|去程 到达 %1/%2 丢包率 %3 % (")
                                             .arg(out.arrived)
                                             .arg(out.counted)
                                             .arg(out.lossPercent, 0, 'f', 1)),
                 qPrintable(shownFigures()));
    }

    // The other module moved to another frequency: nothing arrives either way.
    void frequencyMoved() {
        LinkPeer peer(kBaud, target(QString()));
        QVERIFY(peer.open());
        QCOMPARE(peer.ask(QByteArray::fromHex("d7f1433025433025"), 2), QByteArray::fromHex("d7fa"));
        openOn(target(QString()));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Echo)), std::nullopt);
        startWindow(LinkMode::Send, 50);
        QVERIFY(QTest::qWaitFor([] { return window().run().figures().sent == 50; }, 30000));
        QTest::qWait(300);
        QVERIFY(stopWindow());
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.lost, 50u);
        QCOMPARE(f.lossPercent, 100.0);
        QCOMPARE(peer.run.figures().received, 0u);
        QVERIFY(shownFigures().contains(QStringLiteral("丢包率 100.0 % (92.9–100.0 %)")));
    }

    // 接收 and 回送 here, 发送 there.
    void receiveHere() {
        LinkPeer peer(kBaud, target(QStringLiteral("?loss=20&seed=3")));
        QVERIFY(peer.open());
        openOn(target(QString()));
        if (QTest::currentTestFailed())
            return;
        startWindow(LinkMode::Receive);
        QSignalSpy finished(&peer.run, &LinkRun::finished);
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Send)), std::nullopt);
        QVERIFY(
            QTest::qWaitFor([&] { return peer.run.figures().sent == quint64(kPackets); }, 30000));
        QTest::qWait(500);
        const LinkFigures f = window().run().figures();
        QVERIFY2(withinBinomialSpread(f.lost, kPackets, 0.2), qPrintable(QString::number(f.lost)));
        QVERIFY(f.received > 0 && f.lost > 0);
        QCOMPARE(f.duplicates + f.outOfOrder + f.crcErrors, 0u);
        QVERIFY(shownFigures().contains(QStringLiteral("已收 %1").arg(f.received)));
        // A packet of this test with one byte changed on the way counts as 误码, nothing else.
        QByteArray damaged =
            testpacket::make({peer.run.testId(), quint32(kPackets + 5), 0, quint16(kPacketBytes)});
        damaged[20] = char(damaged[20] ^ 0x01);
        peer.run.stop();
        // This module loses a fifth of what it sends: again until one arrives.
        for (int tries = 0; tries < 20 && window().run().figures().crcErrors == 0; ++tries) {
            peer.comm.setDTREnable(false);
            peer.comm.setOutput(damaged);
            peer.comm.setDTREnable(true);
            QTest::qWait(200);
        }
        const quint64 damagedSeen = window().run().figures().crcErrors;
        QVERIFY(damagedSeen >= 1);
        QCOMPARE(window().run().figures().received, f.received);
        QCOMPARE(window().run().figures().duplicates + window().run().figures().outOfOrder, 0u);
        QTRY_VERIFY(shownFigures().contains(QStringLiteral("误码 %1").arg(damagedSeen)));
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
    }
    void echoHere() {
        LinkPeer peer(kBaud, target(QStringLiteral("?delay=100")));
        QVERIFY(peer.open());
        openOn(target(QStringLiteral("?delay=100")));
        if (QTest::currentTestFailed())
            return;
        startWindow(LinkMode::Echo);
        QSignalSpy finished(&peer.run, &LinkRun::finished);
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Send)), std::nullopt);
        QVERIFY(finished.wait(30000));
        const LinkFigures there = peer.run.figures();
        QCOMPARE(there.sent, quint64(kPackets));
        QCOMPARE(there.received, quint64(kPackets));
        QCOMPARE(there.lost, 0u);
        QVERIFY2(*there.roundTripLeast >= 200 + std::floor(2 * airMs(kPacketBytes)),
                 qPrintable(QString::number(*there.roundTripLeast)));
        QCOMPARE(window().run().figures().received, quint64(kPackets));
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
    }

    // 回送 and 接收 count each test the far side runs apart; 回送 counts what it sent back.
    void countsEachTest_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("回送") << int(LinkMode::Echo);
        QTest::newRow("接收") << int(LinkMode::Receive);
    }
    void countsEachTest() {
        QFETCH(int, mode);
        LinkPeer peer(kBaud, target(QString()));
        QVERIFY(peer.open());
        openOn(target(QString()));
        if (QTest::currentTestFailed())
            return;
        startWindow(LinkMode(mode));
        for (const int packets : {20, 30, 10}) {
            LinkSettings settings = peerSettings(LinkMode::Send);
            settings.packets = quint32(packets);
            QCOMPARE(peer.link.start(settings), std::nullopt);
            QVERIFY(QTest::qWaitFor(
                [&] { return window().run().figures().received == quint64(packets); }, 30000));
            if (mode == int(LinkMode::Echo))
                QVERIFY(QTest::qWaitFor(
                    [&] { return peer.run.figures().received == quint64(packets); }, 30000));
            peer.run.cut(QStringLiteral("下一个测试"));
            QTest::qWait(100);
            const LinkFigures f = window().run().figures();
            QCOMPARE(f.received, quint64(packets));
            QCOMPARE(f.lost + f.duplicates + f.outOfOrder, 0u);
            QCOMPARE(f.sent, mode == int(LinkMode::Echo) ? quint64(packets) : 0u);
            QTRY_VERIFY(shownFigures().startsWith(
                QStringLiteral("已发 %1|已收 %2|").arg(f.sent).arg(packets)));
        }
        QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
    }

    // 扫描 in the window over the simulated module at 115 200 baud: a row a step, the first step
    // above the line's 11 520 bytes a second marked, the steps kept for the next run.
    void sweepInTheWindow() {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder->path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", config); });
        openOn(QStringLiteral("sim"));
        if (QTest::currentTestFailed())
            return;
        window().SweepSteps.setText(QStringLiteral("256/74 256/37 512/30 1024/30"));
        window().Packets.setValue(20);
        window().Mode.setListIndex(linktest::kSweepMode);
        QSignalSpy finished(&window().sweep(), &LoadSweep::finished);
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
        QVERIFY(window().sweep().running());
        QVERIFY(!window().Start.Enabled() && !window().SweepSteps.widget()->isEnabled());
        QVERIFY(finished.wait(60000));
        QVERIFY(window().Start.Enabled());
        QCOMPARE(window().SweepTable.Rows(), 4);
        QCOMPARE(window().sweep().saturation(), std::optional(2));
        for (int row = 0; row < 4; ++row) {
            QStringList shown;
            for (int column = 0; column < window().SweepTable.Cols(); ++column)
                shown << window().SweepTable.TextMatrix(row, column);
            QCOMPARE(shown,
                     figuretexts::sweepRow(window().sweep().results()[size_t(row)], row == 2));
        }
        QCOMPARE(window().SweepTable.TextMatrix(2, window().SweepTable.Cols() - 1),
                 QStringLiteral("饱和"));
        QVERIFY(window().SweepTable.RowBold(2) && !window().SweepTable.RowBold(1));
        // In 扫描 the sweep's plot stands in the test plot's place; back in 发送 both show.
        QVERIFY(window().SweepGraph->isVisible() && !window().Plot->isVisible());
        window().Mode.setListIndex(int(LinkMode::Send));
        QVERIFY(window().SweepGraph->isVisible() && window().Plot->isVisible());
        QCOMPARE(sweepsteps::load(sweepsteps::defaultFile()),
                 sweepsteps::parse(QStringLiteral("256/74 256/37 512/30 1024/30")));
    }

    // 报告… after a sweep: the PDF, read back as text, holds every figure the window shows, the
    // sweep's table, the port, the settings and the export's file name.
    void reportHoldsTheFigures() {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder->path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", config); });
        LinkPeer peer(kBaud, target(QString()));
        QVERIFY(peer.open());
        openOn(target(QStringLiteral("?delay=20")));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Echo)), std::nullopt);
        window().SweepSteps.setText(QStringLiteral("64/40 256/20"));
        window().Packets.setValue(20);
        window().Mode.setListIndex(linktest::kSweepMode);
        QSignalSpy finished(&window().sweep(), &LoadSweep::finished);
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        const QString csv = m_folder->filePath(QStringLiteral("扫描.csv"));
        QCOMPARE(window().exportcsv(csv), std::nullopt);
        // The export holds the sweep's steps after its summary, one line each.
        const QStringList sweepLines = LinkCsv::read(csv).sweep;
        QCOMPARE(sweepLines.size(), 3);
        QCOMPARE(sweepLines,
                 sweepcsv::lines(window().sweep().results(), window().sweep().saturation()));
        QVERIFY(sweepLines[1].startsWith(QStringLiteral("64,40,1600,20,20,")));
        const QString pdf = m_folder->filePath(QStringLiteral("报告.pdf"));
        QCOMPARE(window().writereport(pdf), std::nullopt);

        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        QVERIFY2(text.waitForFinished(30000), "pdftotext (poppler-utils) did not run");
        QCOMPARE(text.exitCode(), 0);
        // Compared without white space (the text's lines and spaces are the layout's), and in
        // compatibility form on both sides: Qt's PDF writer maps a glyph that several code
        // points share to the lowest of them (口 reads as the radical ⼝, 长 as ⻓, – as ‒).
        const auto bare = [](const QString &s) {
            return s.normalized(QString::NormalizationForm_KC)
                .replace(QChar(0x2ED3), QChar(0x957F))
                .replace(QChar(0x2012), QChar(0x2013))
                .remove(QRegularExpression(QStringLiteral("\\s")));
        };
        const QString read = bare(QString::fromUtf8(text.readAllStandardOutput()));
        QStringList expected = window().run().head();
        for (QString &line : expected)
            line.replace(line.indexOf(u','), 1, QStringLiteral("："));
        for (const auto &label : window().Figures)
            expected << label.Caption();
        for (int row = 0; row < window().SweepTable.Rows(); ++row)
            for (int column = 0; column < window().SweepTable.Cols(); ++column)
                if (!window().SweepTable.TextMatrix(row, column).isEmpty())
                    expected << window().SweepTable.TextMatrix(row, column);
        expected << QStringLiteral("CSV 文件：") + csv
                 << QStringLiteral("程序版本：radiodemo ") + toolVersion();
        QVERIFY(expected.contains(QStringLiteral("信道选项：delay=20")));
        // The module's answers, asked as the test started.
        expected << QStringLiteral("频率：433000,433000") << QStringLiteral("软件版本：SIM-1.00");
        QVERIFY2(!read.contains(QStringLiteral("未知")), qPrintable(read));
        for (const QString &figure : expected)
            QVERIFY2(read.contains(bare(figure)), qPrintable(figure));
        QVERIFY(window().Figures[8].Caption().startsWith(QStringLiteral("丢包率 0.0 % (0.0–")));
        QVERIFY(window().Figures[12].Caption().startsWith(QStringLiteral("去程 到达 20/20")));
    }

    // The export: the settings the test ran with, then one line a packet in sequence order,
    // the lost among them where they belong.
    void exportHeadAndOrder() {
        LinkPeer peer(kBaud, target(QString()));
        QVERIFY(peer.open());
        openOn(target(QStringLiteral("?loss=20&seed=7")));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(peer.link.start(peerSettings(LinkMode::Echo)), std::nullopt);
        QSignalSpy finished(&window().run(), &LinkRun::finished);
        startWindow(LinkMode::Send, 40);
        QVERIFY(finished.wait(30000));
        const LinkFigures f = window().run().figures();
        QVERIFY(f.lost > 0);
        const QString path = m_folder->filePath(QStringLiteral("run.csv"));
        QCOMPARE(window().run().exportTo(path), std::nullopt);
        const LinkCsv csv = LinkCsv::read(path);
        for (const QString &row :
             {QStringLiteral("串口,COM2"), QStringLiteral("波特率,%1,n,8,1").arg(kBaud),
              QStringLiteral("模式,发送"), QStringLiteral("包长,%1").arg(kPacketBytes),
              QStringLiteral("间隔(ms),%1").arg(kIntervalMs), QStringLiteral("包数,40"),
              QStringLiteral("信道选项,loss=20&seed=7")})
            QVERIFY2(csv.head.contains(row), qPrintable(row + u'|' + csv.head.join(u'|')));
        QList<qint64> order;
        for (qint64 s = 0; s < 40; ++s)
            order << s;
        QCOMPARE(csv.sequences, order);
        QCOMPARE(quint64(csv.statuses.count(QStringLiteral("丢失"))), f.lost);
        QCOMPARE(quint64(csv.statuses.count(QStringLiteral("收到"))), f.received);
        // The runs of lost packets are those of the lines.
        LossRuns runs;
        for (const QString &status : csv.statuses)
            runs.add(status == QStringLiteral("丢失"));
        QCOMPARE(f.lossRuns, runs);
        QVERIFY(runs.count() > 0);
        // The summary holds every figure, each direction's among them.
        for (const QString &row : CsvJournal::summary(f))
            QVERIFY2(csv.summary.contains(row), qPrintable(row));
        QVERIFY(csv.summary.contains(QStringLiteral("去程计数,40")));
        QVERIFY(csv.summary.contains(QStringLiteral("最长连续丢包,%1").arg(runs.longest())));
    }
};

QTEST_MAIN(TestLinkChannel)
#include "tst_linkchannel.moc"
