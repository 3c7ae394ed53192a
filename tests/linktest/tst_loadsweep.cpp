#include "linktest/loadsweep.h"
#include "linktest/sweepsteps.h"
#include "support/airengines.h"
#include "support/linkpeer.h"
#include "support/workingfolder.h"

#include <QtTest>
#include <memory>
#include <unistd.h>

Q_DECLARE_METATYPE(QList<SweepStep>)

namespace {

constexpr int kBaud = 115200;
using Loads = QList<QPair<double, double>>; // offered, carried

std::vector<SweepResult> resultsOf(const Loads &offeredAndCarried) {
    std::vector<SweepResult> results;
    for (const auto &[offered, carried] : offeredAndCarried) {
        SweepResult result;
        result.offeredBytesPerSecond = offered;
        result.figures.bytesPerSecond = carried;
        results.push_back(result);
    }
    return results;
}

} // namespace

// The load sweep: its table of steps, where it marks saturation, and a sweep over the simulated
// module, whose line carries baud / 10 bytes a second each way.
class TestLoadSweep : public QObject {
    Q_OBJECT

private slots:
    // The defaults go from a tenth of the line's rate to past it, within the packets' limits.
    void defaults_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("1200") << 1200;
        QTest::newRow("9600") << 9600;
        QTest::newRow("115200") << 115200;
    }
    void defaults() {
        QFETCH(int, baud);
        const QList<SweepStep> steps = sweepsteps::defaults(baud);
        const double rate = baud / 10.0;
        QVERIFY(std::abs(sweepsteps::offered(steps.first()) / rate - 0.1) < 0.01);
        QVERIFY(std::abs(sweepsteps::offered(steps.last()) / rate - 1.5) < 0.02);
        for (qsizetype i = 1; i < steps.size(); ++i)
            QVERIFY(sweepsteps::offered(steps[i]) > sweepsteps::offered(steps[i - 1]));
        QCOMPARE(sweepsteps::parse(sweepsteps::text(steps)), std::optional(steps));
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("two steps") << "64/100 128/50" << true;
        QTest::newRow("commas") << "64/100, 128/50，16/10" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("too short a packet") << "15/100" << false;
        QTest::newRow("too long a packet") << "1025/100" << false;
        QTest::newRow("too short an interval") << "64/9" << false;
        QTest::newRow("not a step") << "64x100" << false;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(sweepsteps::parse(text).has_value(), valid);
    }

    // The steps edited are kept in the user's file and read back on the next run.
    void keptBetweenRuns() {
        WorkingFolder folder;
        const QString path = folder.filePath(QStringLiteral("radiodemo/linktest.ini"));
        QCOMPARE(sweepsteps::load(path), std::nullopt);
        const QList<SweepStep> steps{{64, 100}, {512, 20}};
        QCOMPARE(sweepsteps::save(path, steps), std::nullopt);
        QCOMPARE(sweepsteps::load(path), std::optional(steps));
    }

    // The step where goodput stops following the offered load, against the steps before: a loss
    // that lowers every step alike marks none.
    void saturation_data() {
        QTest::addColumn<Loads>("steps");
        QTest::addColumn<int>("saturated"); // -1: none
        QTest::newRow("follows throughout") << Loads{{100, 100}, {200, 199}, {400, 398}} << -1;
        QTest::newRow("flat from the third")
            << Loads{{100, 100}, {200, 200}, {400, 250}, {800, 250}} << 2;
        QTest::newRow("20 % lost at every step") << Loads{{100, 80}, {200, 160}, {400, 320}} << -1;
        QTest::newRow("the first carries nothing") << Loads{{100, 0}, {200, 0}} << -1;
    }
    void saturation() {
        QFETCH(Loads, steps);
        QFETCH(int, saturated);
        QCOMPARE(LoadSweep::saturationOf(resultsOf(steps)).value_or(-1), saturated);
    }

    // Over the simulated module at 115 200 baud, its echo peer or a 回送 peer on a shared
    // channel: the steps below 11 520 bytes a second are carried, and the first above it is
    // marked.
    void overTheSimulatedModule_data() {
        QTest::addColumn<bool>("channel");
        QTest::newRow("the module's echo peer") << false;
        QTest::newRow("a 回送 peer on the channel") << true;
    }
    void overTheSimulatedModule() {
        QFETCH(bool, channel);
        std::unique_ptr<BusDaemon> bus;
        std::unique_ptr<WorkingFolder> folder;
        std::unique_ptr<LinkPeer> echo;
        QString target = QStringLiteral("sim");
        if (channel) {
            bus = std::make_unique<BusDaemon>();
            QVERIFY2(bus->isRunning(), "dbus-daemon did not start");
            bus->useAsSessionBus();
            folder = std::make_unique<WorkingFolder>();
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
            target = QStringLiteral("sim:sweep%1").arg(getpid());
            echo = std::make_unique<LinkPeer>(kBaud, target);
            QVERIFY(echo->open());
            QCOMPARE(echo->link.start({32, 1000, 0, LinkMode::Echo}), std::nullopt);
        }
        LinkPeer tool(kBaud, target);
        QVERIFY(tool.open());
        LoadSweep sweep(tool.link);
        // 0.3, 0.6, 1.5 and 3 times the line's rate: far enough apart that timers late under
        // load do not move the mark.
        const QList<SweepStep> steps{{256, 74}, {256, 37}, {512, 30}, {1024, 30}};
        QSignalSpy finished(&sweep, &LoadSweep::finished);
        QCOMPARE(sweep.start(steps, 30), std::nullopt);
        QVERIFY(finished.wait(60000));
        QCOMPARE(sweep.results().size(), size_t(4));
        int expected = -1;
        for (int i = 0; i < steps.size() && expected < 0; ++i)
            if (sweepsteps::offered(steps[i]) > kBaud / 10.0)
                expected = i;
        QCOMPARE(sweep.saturation(), std::optional(expected));
        for (int i = 0; i < 4; ++i) {
            const SweepResult &r = sweep.results()[size_t(i)];
            QCOMPARE(r.step, steps[i]);
            QCOMPARE(r.figures.sent, 30u);
            QCOMPARE(r.figures.received, 30u);
            // Goodput stays within the line's rate, and follows the load below it.
            QVERIFY2(r.figures.bytesPerSecond <= kBaud / 10.0 * 1.05,
                     qPrintable(QString::number(r.figures.bytesPerSecond)));
            if (i < expected)
                QVERIFY2(r.figures.bytesPerSecond >= 0.8 * r.offeredBytesPerSecond,
                         qPrintable(QString::number(r.figures.bytesPerSecond)));
        }
        QVERIFY(!tool.run.running());
    }

    // 停止 ends the sweep at once; the steps finished stay, and nothing more is sent.
    void stopKeepsFinishedSteps() {
        LinkPeer tool(kBaud, QStringLiteral("sim"));
        QVERIFY(tool.open());
        LoadSweep sweep(tool.link);
        QCOMPARE(sweep.start({{64, 20}, {64, 20}, {64, 20}}, 20), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(sweep.results().size() == 1 && tool.run.figures().sent >= 3,
                                 30000);
        sweep.stop();
        QVERIFY(!sweep.running());
        QVERIFY(!tool.run.running());
        const quint64 sent = tool.run.figures().sent;
        QTest::qWait(300);
        QCOMPARE(sweep.results().size(), size_t(1));
        QCOMPARE(tool.run.figures().sent, sent);
        QCOMPARE(sweep.results()[0].figures.received, 20u);
    }
};

QTEST_GUILESS_MAIN(TestLoadSweep)
#include "tst_loadsweep.moc"
