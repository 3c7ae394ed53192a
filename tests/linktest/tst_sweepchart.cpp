#include "linktest/plotscale.h"
#include "linktest/sweepchart.h"

#include <QtTest>

namespace {

const QRectF kRect(0, 0, 600, 400);
constexpr double kText = 12;
constexpr double kLabel = 50;

SweepResult step(double offered, double carried, quint64 lost, quint64 sent,
                 std::optional<qint64> median, std::optional<qint64> p95) {
    SweepResult r;
    r.offeredBytesPerSecond = offered;
    r.figures.bytesPerSecond = carried;
    r.figures.sent = sent;
    r.figures.lost = lost;
    r.figures.lossPercent = 100.0 * double(lost) / double(sent);
    r.figures.lossInterval = lossInterval(lost, sent);
    r.figures.roundTripMedian = median;
    r.figures.roundTrip95 = p95;
    return r;
}

// The value a point's height stands for on its panel's scale.
double valueAt(const SweepChart::Panel &panel, double y) {
    return panel.top * (panel.area.bottom() - y) / panel.area.height();
}

double loadAt(const SweepChart &chart, double x) {
    return chart.loadTop * (x - chart.goodput.area.left()) / chart.goodput.area.width();
}

} // namespace

// The sweep's plot as laid out, without a window: its scales, where each step's points stand on
// them, and the saturated step's mark.
class TestSweepChart : public QObject {
    Q_OBJECT

private slots:
    void roundUp_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("top");
        QTest::newRow("nothing") << 0.0 << 1.0;
        QTest::newRow("a round figure stays") << 200.0 << 200.0;
        QTest::newRow("just above") << 201.0 << 300.0;
        QTest::newRow("68 267 B/s") << 68267.0 << 80000.0;
        QTest::newRow("9 ms") << 9.0 << 10.0;
        QTest::newRow("28.9 %") << 28.9 << 30.0;
        QTest::newRow("0.7 %") << 0.7 << 0.8;
    }
    void roundUp() {
        QFETCH(double, value);
        QTEST(plotscale::roundUp(value), "top");
    }

    // Three panels one above the other, inside the rectangle with room for the labels, and each
    // step's figures where the scales put them.
    void pointsOnTheScales() {
        const std::vector<SweepResult> results{step(1000, 990, 0, 100, 40, 45),
                                               step(4000, 3900, 5, 100, 60, 80),
                                               step(16000, 9000, 40, 100, 700, 900)};
        const SweepChart chart = SweepChart::of(kRect, kText, kLabel, results, 2);
        QCOMPARE(chart.loadTop, 20000.0);
        QCOMPARE(chart.goodput.top, 20000.0);
        // 40 of 100 lost: Wilson's high bound 50.0 %, the scale's top 50 %.
        QCOMPARE(chart.loss.top, 50.0);
        QCOMPARE(chart.trip.top, 1000.0);
        QCOMPARE(chart.loss.topText, QStringLiteral("50%"));
        QCOMPARE(chart.trip.topText, QStringLiteral("1000 ms"));
        QVERIFY(chart.goodput.area.bottom() < chart.loss.area.top());
        QVERIFY(chart.loss.area.bottom() < chart.trip.area.top());
        for (const SweepChart::Panel *panel : {&chart.goodput, &chart.loss, &chart.trip}) {
            QVERIFY(kRect.contains(panel->area));
            QVERIFY(panel->area.left() >= kLabel);
            QVERIFY(panel->area.height() > 50);
        }
        QVERIFY(kRect.bottom() - chart.trip.area.bottom() >= 2 * kText);

        QCOMPARE(chart.goodputPoints.size(), 3);
        QCOMPARE(chart.lossPoints.size(), 3);
        QCOMPARE(chart.lossIntervals.size(), 3);
        QCOMPARE(chart.medianPoints.size(), 3);
        QCOMPARE(chart.p95Points.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const LinkFigures &f = results[size_t(i)].figures;
            const double offered = results[size_t(i)].offeredBytesPerSecond;
            for (const QPointF &point : {chart.goodputPoints[i], chart.lossPoints[i],
                                         chart.medianPoints[i], chart.p95Points[i]})
                QVERIFY(qFuzzyCompare(loadAt(chart, point.x()), offered));
            QVERIFY(qFuzzyCompare(valueAt(chart.goodput, chart.goodputPoints[i].y()),
                                  f.bytesPerSecond));
            QVERIFY(qAbs(valueAt(chart.loss, chart.lossPoints[i].y()) - f.lossPercent) < 1e-9);
            QVERIFY(qAbs(valueAt(chart.loss, chart.lossIntervals[i].y1()) -
                         f.lossInterval->lowPercent) < 1e-9);
            QVERIFY(qFuzzyCompare(valueAt(chart.loss, chart.lossIntervals[i].y2()),
                                  f.lossInterval->highPercent));
            QCOMPARE(chart.lossIntervals[i].x1(), chart.lossPoints[i].x());
            QVERIFY(qFuzzyCompare(valueAt(chart.trip, chart.medianPoints[i].y()),
                                  double(*f.roundTripMedian)));
            QVERIFY(
                qFuzzyCompare(valueAt(chart.trip, chart.p95Points[i].y()), double(*f.roundTrip95)));
        }
        // Goodput equal to the load is the goodput panel's diagonal.
        QCOMPARE(chart.equal.p1(), chart.goodput.area.bottomLeft());
        QCOMPARE(chart.equal.p2(), chart.goodput.area.topRight());
        // The mark stands at the saturated step's load, across the panels.
        QCOMPARE(chart.marked, std::optional(2));
        QVERIFY(chart.markX);
        QCOMPARE(*chart.markX, chart.goodputPoints[2].x());
        QCOMPARE(chart.markText, QStringLiteral("饱和"));
    }

    // A step with no round trip (nothing came back) has no round trip's points, and a sweep that
    // follows its load throughout has no mark; nothing at all gives scales of 1.
    void missingFiguresAndNoMark() {
        const std::vector<SweepResult> results{step(1000, 1000, 0, 50, 20, 25),
                                               step(2000, 0, 50, 50, std::nullopt, std::nullopt)};
        const SweepChart chart = SweepChart::of(kRect, kText, kLabel, results, std::nullopt);
        QCOMPARE(chart.goodputPoints.size(), 2);
        QCOMPARE(chart.medianPoints.size(), 1);
        QCOMPARE(chart.p95Points.size(), 1);
        QCOMPARE(chart.loss.top, 100.0);
        QCOMPARE(chart.marked, std::nullopt);
        QCOMPARE(chart.markX, std::nullopt);
        const SweepChart none = SweepChart::of(kRect, kText, kLabel, {}, std::nullopt);
        QCOMPARE(none.loadTop, 1.0);
        QVERIFY(none.goodputPoints.isEmpty());
        QCOMPARE(none.markX, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSweepChart)
#include "tst_sweepchart.moc"
