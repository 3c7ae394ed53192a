/*
 * Checks the text that sweepcsv builds for one sweep step and for a whole sweep. Results are made
 * by hand through result(), which works out the loss figures from the counts it is given. The rows
 * of line_data() pin the exact text of single lines; lines() then uses sweepcsv::line() and
 * sweepcsv::columns() to say what the full list must hold.
 */
#include "linktest/sweepcsv.h"

#include <QtTest>

Q_DECLARE_METATYPE(SweepResult)

namespace {

SweepResult result(SweepStep step, quint64 sent, quint64 received, quint64 lost,
                   double bytesPerSecond, std::optional<qint64> median, std::optional<qint64> p95) {
    SweepResult r{step, sweepsteps::offered(step), {}};
    r.figures.sent = sent;
    r.figures.received = received;
    r.figures.lost = lost;
    // A step that sent nothing counts as 0 % lost; the division would otherwise be by zero.
    r.figures.lossPercent = sent ? 100.0 * double(lost) / double(sent) : 0;
    r.figures.lossInterval = lossInterval(lost, sent);
    r.figures.bytesPerSecond = bytesPerSecond;
    r.figures.roundTripMedian = median;
    r.figures.roundTrip95 = p95;
    return r;
}

} // namespace

// The sweep's lines in the export: one a step, each field where its column says.
class TestSweepCsv : public QObject {
    Q_OBJECT

private slots:
    void line_data() {
        QTest::addColumn<SweepResult>("step");
        QTest::addColumn<bool>("saturated");
        QTest::addColumn<QString>("line");
        // 20 of 100 lost: Wilson's 13.3–28.9 %.
        QTest::newRow("20 of 100 lost") << result({256, 74}, 100, 80, 20, 2766.4, 75, 95) << false
                                        << "256,74,3459,100,80,2766,20.0,13.3,28.9,75,95,";
        // The third field is the offered rate: 1024 * 1000 / 30 = 34133.3, written as 34133.
        QTest::newRow("saturated") << result({1024, 30}, 100, 100, 0, 11520.2, 480, 512) << true
                                   << "1024,30,34133,100,100,11520,0.0,0.0,3.7,480,512,饱和";
        // Missing round trips leave empty fields, not 0, and their commas stay, so this line has
        // 12 fields like the others.
        QTest::newRow("nothing came back")
            << result({64, 10}, 50, 0, 50, 0, std::nullopt, std::nullopt) << false
            << "64,10,6400,50,0,0,100.0,92.9,100.0,,,";
    }
    void line() {
        QFETCH(SweepResult, step);
        QFETCH(bool, saturated);
        QTEST(sweepcsv::line(step, saturated), "line");
    }

    // The columns first, then the steps in order, the saturated one marked; nothing without steps.
    void lines() {
        QCOMPARE(sweepcsv::lines({}, std::nullopt), QStringList());
        const std::vector<SweepResult> results{result({64, 100}, 10, 10, 0, 640, 20, 21),
                                               result({128, 100}, 10, 10, 0, 1280, 30, 31)};
        const QStringList lines = sweepcsv::lines(results, 1);
        // A wrong count returns from the test here, before lines[0] to lines[2] are read.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].split(u',').size(), lines[1].split(u',').size());
        QCOMPARE(lines[0], sweepcsv::columns());
        QCOMPARE(lines[1], sweepcsv::line(results[0], false));
        QCOMPARE(lines[2], sweepcsv::line(results[1], true));
        QVERIFY(lines[2].endsWith(QStringLiteral(",饱和")));
    }
};

QTEST_GUILESS_MAIN(TestSweepCsv)
#include "tst_sweepcsv.moc"
