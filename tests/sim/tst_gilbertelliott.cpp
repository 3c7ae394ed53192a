#include "sim/gilbertelliott.h"

#include <QtTest>
#include <cmath>

namespace {

struct Run {
    double lossShare = 0;
    double meanRun = 0; // of bursts lost in a row
    int runs = 0;
};

// `bursts` sent every `intervalMs` through the model, on a clock of the test's own.
Run sendThrough(GilbertElliott &fade, quint32 seed, int intervalMs, int bursts) {
    QRandomGenerator draw(seed);
    fade.restart(0, draw);
    int lost = 0;
    int runs = 0;
    bool inRun = false;
    for (int i = 0; i < bursts; ++i) {
        const bool gone = fade.loses(qint64(i) * intervalMs * 1000, draw);
        lost += gone;
        runs += gone && !inRun;
        inRun = gone;
    }
    return {double(lost) / bursts, runs ? double(lost) / runs : 0.0, runs};
}

} // namespace

// The fading channel's loss and its runs against what the model's formulas give, over seeded
// runs on a clock of the test's own: the same seed gives the same run, whatever the load.
class TestGilbertElliott : public QObject {
    Q_OBJECT

private slots:
    void followsTheFormulas_data() {
        QTest::addColumn<int>("goodMs");
        QTest::addColumn<int>("badMs");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<double>("goodLoss");
        QTest::addColumn<double>("badLoss");
        for (const quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
            const auto row = [seed](const char *name) -> QTestData & {
                return QTest::addRow("%s seed %u", name, seed);
            };
            row("2000/300 at 20 ms") << 2000 << 300 << 20 << 0.0 << 1.0;
            row("2000/300 at 100 ms") << 2000 << 300 << 100 << 0.0 << 1.0;
            row("500/500 at 10 ms") << 500 << 500 << 10 << 0.0 << 1.0;
            row("5000/50 at 20 ms") << 5000 << 50 << 20 << 0.0 << 1.0;
            row("goodloss 5, loss 50") << 2000 << 300 << 20 << 0.05 << 0.5;
        }
    }
    // The long-run loss within 5 % of the formula's (and 0.5 points), the mean run of a fade
    // within 5 % of 1 / (1 − e^(−I / bad)): over about 4 000 fades a row, three standard errors
    // of the run's mean are under 5 %.
    void followsTheFormulas() {
        QFETCH(int, goodMs);
        QFETCH(int, badMs);
        QFETCH(int, intervalMs);
        QFETCH(double, goodLoss);
        QFETCH(double, badLoss);
        const quint32 seed =
            QString::fromLatin1(QTest::currentDataTag()).section(u' ', -1).toUInt();
        GilbertElliott fade(goodMs, badMs, goodLoss, badLoss);
        const int bursts = int(qint64(4000) * (goodMs + badMs) / intervalMs);
        const Run run = sendThrough(fade, seed, intervalMs, bursts);
        const double longRun = GilbertElliott::longRunLoss(goodMs, badMs, goodLoss, badLoss);
        QVERIFY2(std::abs(run.lossShare - longRun) <= std::max(0.05 * longRun, 0.005),
                 qPrintable(QStringLiteral("%1 against %2").arg(run.lossShare).arg(longRun)));
        if (goodLoss == 0 && badLoss == 1) {
            const double expected = GilbertElliott::meanFadeRun(badMs, intervalMs);
            QVERIFY2(std::abs(run.meanRun - expected) <= 0.05 * expected,
                     qPrintable(QStringLiteral("%1 against %2 over %3 runs")
                                    .arg(run.meanRun)
                                    .arg(expected)
                                    .arg(run.runs)));
        }
    }

    // The same seed, the same fades; another seed, others.
    void seedRepeats() {
        GilbertElliott one(2000, 300, 0, 1);
        GilbertElliott two(2000, 300, 0, 1);
        const auto lostAt = [](GilbertElliott &fade, quint32 seed) {
            QRandomGenerator draw(seed);
            fade.restart(0, draw);
            QList<int> lost;
            for (int i = 0; i < 5000; ++i)
                if (fade.loses(qint64(i) * 20'000, draw))
                    lost << i;
            return lost;
        };
        const QList<int> first = lostAt(one, 7);
        QVERIFY(!first.isEmpty());
        QCOMPARE(lostAt(two, 7), first);
        QVERIFY(lostAt(two, 8) != first);
    }

    // A state lasts until its time is up, however often it is asked about: asking twice at one
    // moment answers the same, and a fade's bursts are all lost, the good state's none.
    void statesLastTheirTime() {
        GilbertElliott fade(1000, 1000, 0, 1);
        QRandomGenerator draw(3);
        fade.restart(0, draw);
        int changes = 0;
        bool was = fade.bad();
        for (qint64 us = 0; us < 100'000'000; us += 1000) {
            const bool lost = fade.loses(us, draw);
            QCOMPARE(fade.loses(us, draw), lost);
            QCOMPARE(lost, fade.bad());
            changes += fade.bad() != was;
            was = fade.bad();
        }
        // 100 s of states of 1 s on average: about 100 changes (Poisson, five deviations).
        QVERIFY2(changes > 50 && changes < 150, qPrintable(QString::number(changes)));
    }

    void formulas() {
        QCOMPARE(GilbertElliott::longRunLoss(2000, 300, 0, 1), 300.0 / 2300);
        QCOMPARE(GilbertElliott::longRunLoss(1000, 1000, 0.1, 0.5), 0.3);
        QVERIFY(std::abs(GilbertElliott::meanFadeRun(300, 20) - 15.5) < 0.05);
    }
};

QTEST_GUILESS_MAIN(TestGilbertElliott)
#include "tst_gilbertelliott.moc"
