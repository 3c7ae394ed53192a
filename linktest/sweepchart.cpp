/*
 * Turns sweep results into panel rectangles, scale texts and points that are ready to draw. A
 * first pass over the results finds the greatest values, from which the scales follow; the panels
 * are then stacked in the space the labels leave, and a second pass places each step's values. The
 * scales must stand before any point is placed, because both coordinates are fractions of a
 * panel's top value or of loadTop.
 */
#include "linktest/sweepchart.h"

#include "linktest/plotscale.h"

#include <algorithm>

namespace {

// The panels' shares of the height: goodput has the most to show.
constexpr double kGoodputShare = 0.4;
constexpr double kLossShare = 0.3;

// Screen y grows downwards, so a value is measured up from the bottom edge: half of top lands in
// the middle. Values off the scale stay on the panel's edge.
double yOf(const SweepChart::Panel &panel, double value) {
    return panel.area.bottom() - panel.area.height() * std::clamp(value / panel.top, 0.0, 1.0);
}

} // namespace

SweepChart SweepChart::of(const QRectF &rect, double textHeight, double labelWidth,
                          const std::vector<SweepResult> &results, std::optional<int> saturation) {
    SweepChart chart;
    double load = 0;
    double lossTop = 0;
    double tripTop = 0;
    for (const SweepResult &r : results) {
        // Goodput counts as well as load, since the two share one scale and the greater must fit.
        load = std::max({load, r.offeredBytesPerSecond, r.figures.bytesPerSecond});
        // The interval's high end lies at or above the rate, so a scale that holds it holds the
        // whole bar.
        lossTop = std::max(lossTop, r.figures.lossInterval ? r.figures.lossInterval->highPercent
                                                           : r.figures.lossPercent);
        if (r.figures.roundTrip95)
            tripTop = std::max(tripTop, double(*r.figures.roundTrip95));
    }
    chart.loadTop = plotscale::roundUp(load);
    chart.loadName = QStringLiteral("提供负载（字节/秒）");
    chart.loadTopText = QString::number(chart.loadTop, 'f', 0);

    const double gap = textHeight / 2;
    // Scale labels go to the left, and two lines of text fit below.
    const QRectF inner =
        rect.adjusted(labelWidth + 6, textHeight / 2, -textHeight, -2 * textHeight - 4);
    // Two gaps part the three panels. The floor of 3 keeps their heights positive in a rectangle
    // too small for the labels.
    const double height = std::max(inner.height() - 2 * gap, 3.0);
    const double goodputHeight = height * kGoodputShare;
    const double lossHeight = height * kLossShare;
    // The remainder, so that the three add up to the height: 300 gives 120, 90 and 90.
    const double tripHeight = height - goodputHeight - lossHeight;
    chart.goodput = {QRectF(inner.left(), inner.top(), inner.width(), goodputHeight), chart.loadTop,
                     QStringLiteral("吞吐量（字节/秒）"), chart.loadTopText};
    // A sweep without any loss gets a top of 1 %, as roundUp(0) is 1; an upper bound of 3.7 gives
    // 4.
    chart.loss = {
        QRectF(inner.left(), chart.goodput.area.bottom() + gap, inner.width(), lossHeight),
        std::min(plotscale::roundUp(lossTop), 100.0),
        QStringLiteral("丢包率（95% 区间）"),
        {}};
    chart.loss.topText = QStringLiteral("%1%").arg(chart.loss.top);
    chart.trip = {QRectF(inner.left(), chart.loss.area.bottom() + gap, inner.width(), tripHeight),
                  plotscale::roundUp(tripTop),
                  QStringLiteral("往返时延"),
                  {}};
    chart.trip.topText = QStringLiteral("%1 ms").arg(chart.trip.top);
    chart.medianText = QStringLiteral("中位");
    chart.p95Text = QStringLiteral("95%");
    chart.markText = QStringLiteral("饱和");

    const auto xOf = [&](double offered) {
        return inner.left() + inner.width() * std::clamp(offered / chart.loadTop, 0.0, 1.0);
    };
    // Both axes end at loadTop, so this runs from the panel's lower left corner to its upper
    // right.
    chart.equal = QLineF(xOf(0), yOf(chart.goodput, 0), xOf(chart.loadTop),
                         yOf(chart.goodput, chart.loadTop));
    for (const SweepResult &r : results) {
        const LinkFigures &f = r.figures;
        const double x = xOf(r.offeredBytesPerSecond);
        chart.goodputPoints << QPointF(x, yOf(chart.goodput, f.bytesPerSecond));
        chart.lossPoints << QPointF(x, yOf(chart.loss, f.lossPercent));
        if (f.lossInterval)
            chart.lossIntervals << QLineF(x, yOf(chart.loss, f.lossInterval->lowPercent), x,
                                          yOf(chart.loss, f.lossInterval->highPercent));
        // A step without round trips adds no point, so these lists can be shorter than the results
        // and their indexes need not match.
        if (f.roundTripMedian)
            chart.medianPoints << QPointF(x, yOf(chart.trip, double(*f.roundTripMedian)));
        if (f.roundTrip95)
            chart.p95Points << QPointF(x, yOf(chart.trip, double(*f.roundTrip95)));
    }
    // An index outside the results is ignored; marked and markX are set together or not at all.
    if (saturation && *saturation >= 0 && size_t(*saturation) < results.size()) {
        chart.marked = saturation;
        chart.markX = xOf(results[size_t(*saturation)].offeredBytesPerSecond);
    }
    return chart;
}
