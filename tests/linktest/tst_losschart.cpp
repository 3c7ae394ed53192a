#include "linktest/losschart.h"

#include <QtTest>

namespace {

const QRectF kArea(50, 10, 400, 200);

// The plot's ring from (ms since the start, loss %, round trip ms or -1) samples.
std::unique_ptr<LinkRun::Plot> ringOf(const QList<PlotSample> &samples) {
    auto plot = std::make_unique<LinkRun::Plot>();
    for (const PlotSample &s : samples)
        plot->push(s);
    return plot;
}

} // namespace

// The link test's plot as laid out, without a window: its scales and texts, where each sample
// stands, one point a pixel column, and the round trip's line broken where none came.
class TestLossChart : public QObject {
    Q_OBJECT

private slots:
    void pointsOnTheScales() {
        // 0 to 8 s: a pixel is 20 ms wide.
        const auto plot = ringOf(
            {{1000, 0, 120}, {3000, 10, 180}, {5000, 25, -1}, {7000, 50, 330}, {9000, 40, 300}});
        const LossChart chart = LossChart::of(kArea, *plot);
        QCOMPARE(chart.tripTop, 400.0);
        QCOMPARE(chart.tripTopText, QStringLiteral("400 ms"));
        QCOMPARE(chart.firstText, QStringLiteral("1 s"));
        QCOMPARE(chart.lastText, QStringLiteral("9 s"));
        QCOMPARE(chart.lossTopText, QStringLiteral("100%"));
        QCOMPARE(chart.loss.size(), 5);
        QCOMPARE(chart.loss.first(), QPointF(50, 210));
        QCOMPARE(chart.loss[1], QPointF(150, 190));
        QCOMPARE(chart.loss[3], QPointF(350, 110));
        QCOMPARE(chart.loss.last(), QPointF(450, 130));
        // The sample with no round trip breaks the line in two.
        QCOMPARE(chart.trips.size(), 2);
        QCOMPARE(chart.trips[0], (QList<QPointF>{{50, 150}, {150, 120}}));
        QCOMPARE(chart.trips[1], (QList<QPointF>{{350, 45}, {450, 60}}));
    }

    // Many samples to a pixel column: one point each, the last sample's.
    void onePointAColumn() {
        QList<PlotSample> samples;
        // 20 s in samples of 10 ms (fewer than the ring keeps): 50 ms a pixel.
        for (qint64 at = 0; at <= 20'000; at += 10)
            samples << PlotSample{at, double(at) / 200, 100};
        const auto plot = ringOf(samples);
        const LossChart chart = LossChart::of(kArea, *plot);
        QCOMPARE(chart.loss.size(), 401);
        QCOMPARE(chart.trips.size(), 1);
        QCOMPARE(chart.trips[0].size(), 401);
        for (qsizetype i = 1; i < chart.loss.size(); ++i)
            QCOMPARE(chart.loss[i].x() - chart.loss[i - 1].x(), 1.0);
        // The column at 100 px holds the samples from 5 000 to 5 040 ms: the last's 25.2 %.
        QCOMPARE(chart.loss[100].x(), 150.0);
        QCOMPARE(chart.loss[100].y(), 210 - 200 * 0.252);
    }

    // No samples, or a test of less than a second: a second across, and scales of their own.
    void shortOrEmpty() {
        const auto empty = ringOf({});
        const LossChart none = LossChart::of(kArea, *empty);
        QVERIFY(none.loss.isEmpty());
        QVERIFY(none.trips.isEmpty());
        QCOMPARE(none.tripTop, 1.0);
        const auto brief = ringOf({{0, 0, -1}, {500, 0, -1}});
        const LossChart half = LossChart::of(kArea, *brief);
        QCOMPARE(half.loss.last().x(), 250.0);
        QVERIFY(half.trips.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLossChart)
#include "tst_losschart.moc"
