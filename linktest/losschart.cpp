/*
 * Scales first, then places points: the greatest round trip and the end times must be known before
 * a single pass maps samples into the area. That pass relies on samples in time order, since it
 * compares each one only with the last point placed.
 */
#include "linktest/losschart.h"

#include "linktest/plotscale.h"

#include <algorithm>
#include <cmath>

LossChart LossChart::of(const QRectF &area, const LinkRun::Plot &plot) {
    LossChart chart;
    chart.area = area;
    double tripTop = 0;
    for (std::size_t i = 0; i < plot.size(); ++i)
        tripTop = std::max(tripTop, plot[i].roundTripMs);
    chart.tripTop = plotscale::roundUp(tripTop);
    const qint64 first = plot.size() ? plot[0].atMs : 0;
    const qint64 last = plot.size() ? plot.back().atMs : 1;
    chart.lossTopText = QStringLiteral("100%");
    chart.lossBottomText = QStringLiteral("0%");
    chart.tripTopText = QStringLiteral("%1 ms").arg(chart.tripTop);
    chart.firstText = QStringLiteral("%1 s").arg(first / 1000);
    chart.lastText = QStringLiteral("%1 s").arg(last / 1000);
    chart.lossName = QStringLiteral("丢包率");
    chart.tripName = QStringLiteral("往返时延");

    // The floor also keeps a lone sample, where last equals first, from dividing by zero; samples
    // 400 ms apart span 40% of the width.
    const double span = std::max<double>(double(last - first), 1000.0);
    const auto x = [&](qint64 at) {
        return area.left() + area.width() * double(at - first) / span;
    };
    const auto y = [&](double share) { return area.bottom() - area.height() * share; };
    // Starts with one empty line so that back() is valid in the loop.
    chart.trips.append(QList<QPointF>());
    for (std::size_t i = 0; i < plot.size(); ++i) {
        const PlotSample &s = plot[i];
        // Whole columns make the equality tests below exact: 10.2 and 10.9 both become 10, and the
        // later height replaces the earlier.
        const double at = std::floor(x(s.atMs));
        if (!chart.loss.isEmpty() && chart.loss.back().x() == at)
            chart.loss.back().setY(y(s.lossPercent / 100.0));
        else
            chart.loss << QPointF(at, y(s.lossPercent / 100.0));
        // Consecutive samples without a round trip open just one new line.
        if (s.roundTripMs < 0) {
            if (!chart.trips.back().isEmpty())
                chart.trips.append(QList<QPointF>()); // a gap where no round trip came
            continue;
        }
        QList<QPointF> &line = chart.trips.back();
        if (!line.isEmpty() && line.back().x() == at)
            line.back().setY(y(s.roundTripMs / chart.tripTop));
        else
            line << QPointF(at, y(s.roundTripMs / chart.tripTop));
    }
    if (chart.trips.back().isEmpty())
        chart.trips.removeLast();
    return chart;
}
