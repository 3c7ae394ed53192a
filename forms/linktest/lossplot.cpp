/*
 * Paints the loss rate and the round trip of a link test as two curves over one time axis. Each
 * paintEvent reads the ring through m_plot afresh, works out the scales, draws the frame and
 * labels, then builds the curves and strokes them inside a clip. The widget holds a reference to
 * the ring, so the ring must outlive it, and new samples show at the next repaint.
 */
#include "forms/linktest/lossplot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor kLossColour(200, 40, 40);
const QColor kTripColour(30, 90, 200);

// A round figure at or above `value` for the scale's top: 1, 2 or 5 times a power of ten.
double roundUp(double value) {
    // With no round trip in the ring the maximum stays 0; returning 1 keeps the later division by
    // the scale's top defined.
    if (value <= 0)
        return 1;
    // For 37 the power is 10 and the steps give 10, 20 and 50, so 50 is returned; for 60 the last
    // step gives 100.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value)
            return step * power;
    return 10 * power;
}

} // namespace

LossPlot::LossPlot(const LinkRun::Plot &plot, QWidget *parent) : QWidget(parent), m_plot(plot) {
    setAccessibleName(QStringLiteral("丢包率与时延曲线"));
    setMinimumHeight(150);
}

void LossPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics metrics(font());
    const int margin = metrics.horizontalAdvance(QStringLiteral("0000 ms")) + 6;
    const QRect area = rect().adjusted(margin, metrics.height(), -margin, -metrics.height() - 4);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(area);

    double tripTop = 0;
    // A sample without a round trip holds a negative value, which cannot raise the maximum above
    // its start of 0.
    for (std::size_t i = 0; i < m_plot.size(); ++i)
        tripTop = std::max(tripTop, m_plot[i].roundTripMs);
    tripTop = roundUp(tripTop);
    const qint64 first = m_plot.size() ? m_plot[0].atMs : 0;
    const qint64 last = m_plot.size() ? m_plot.back().atMs : 1;
    // At least one second wide, so a single sample does not divide by zero. Samples at 5000 and
    // 5500 ms give a span of 1000, and the later one lands at half the width.
    const double span = std::max<double>(double(last - first), 1000.0);
    const auto x = [&](qint64 at) {
        return area.left() + area.width() * double(at - first) / span;
    };
    // Widget coordinates grow downwards, so a share of 0 is the bottom edge and 1 the top.
    const auto y = [&](double share) { return area.bottom() - area.height() * share; };

    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(0, area.top() - metrics.height() / 2, margin - 4, metrics.height()),
               Qt::AlignRight, QStringLiteral("100%"));
    p.drawText(QRect(0, area.bottom() - metrics.height() / 2, margin - 4, metrics.height()),
               Qt::AlignRight, QStringLiteral("0%"));
    p.drawText(QRect(area.right() + 4, area.top() - metrics.height() / 2, margin, metrics.height()),
               Qt::AlignLeft, QStringLiteral("%1 ms").arg(tripTop));
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()), Qt::AlignLeft,
               QStringLiteral("%1 s").arg(first / 1000));
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
               Qt::AlignRight, QStringLiteral("%1 s").arg(last / 1000));
    p.setPen(kLossColour);
    p.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("丢包率"));
    p.setPen(kTripColour);
    p.drawText(area.adjusted(0, 2, -4, 0), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("往返时延"));

    // One point a pixel column at most: the ring holds more samples than the plot is wide.
    QPolygonF loss;
    std::vector<QPolygonF> trips(1);
    for (std::size_t i = 0; i < m_plot.size(); ++i) {
        const PlotSample &s = m_plot[i];
        // Rounding down gives the pixel column: samples at 100.2 and 100.9 both fall in column
        // 100, where the later one replaces the height of the earlier.
        const double at = std::floor(x(s.atMs));
        if (!loss.isEmpty() && loss.back().x() == at)
            loss.back().setY(y(s.lossPercent / 100.0));
        else
            loss << QPointF(at, y(s.lossPercent / 100.0));
        // A new line is begun only if the current one has points, so several missing round trips
        // in a row make one gap and not a string of empty lines.
        if (s.roundTripMs < 0) {
            if (!trips.back().isEmpty())
                trips.emplace_back(); // a gap where no round trip came
            continue;
        }
        QPolygonF &line = trips.back();
        if (!line.isEmpty() && line.back().x() == at)
            line.back().setY(y(s.roundTripMs / tripTop));
        else
            line << QPointF(at, y(s.roundTripMs / tripTop));
    }
    // One pixel wider than the frame, so curves running along 0% or 100% keep their pen width.
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLossColour, 1.5));
    p.drawPolyline(loss);
    p.setPen(QPen(kTripColour, 1.5));
    for (const QPolygonF &line : trips)
        p.drawPolyline(line);
}
