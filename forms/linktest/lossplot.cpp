#include "forms/linktest/lossplot.h"

#include "linktest/plotscale.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor kLossColour(200, 40, 40);
const QColor kTripColour(30, 90, 200);

} // namespace

LossPlot::LossPlot(const LinkRun::Plot &plot, QWidget *parent) : QWidget(parent), m_plot(plot) {
    setAccessibleName(QStringLiteral("丢包率与时延曲线"));
    setMinimumHeight(150);
}

void LossPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().color(QPalette::Text));
    draw(p, rect(), m_plot, palette().color(QPalette::Mid));
}

void LossPlot::draw(QPainter &p, const QRect &rect, const LinkRun::Plot &plot,
                    const QColor &frame) {
    const QPen text = p.pen();
    const QFontMetrics metrics(p.font());
    const int margin = metrics.horizontalAdvance(QStringLiteral("0000 ms")) + 6;
    const QRect area = rect.adjusted(margin, metrics.height(), -margin, -metrics.height() - 4);
    p.setPen(frame);
    p.drawRect(area);

    double tripTop = 0;
    for (std::size_t i = 0; i < plot.size(); ++i)
        tripTop = std::max(tripTop, plot[i].roundTripMs);
    tripTop = plotscale::roundUp(tripTop);
    const qint64 first = plot.size() ? plot[0].atMs : 0;
    const qint64 last = plot.size() ? plot.back().atMs : 1;
    const double span = std::max<double>(double(last - first), 1000.0);
    const auto x = [&](qint64 at) {
        return area.left() + area.width() * double(at - first) / span;
    };
    const auto y = [&](double share) { return area.bottom() - area.height() * share; };

    p.setPen(text);
    p.drawText(QRect(rect.left(), area.top() - metrics.height() / 2, margin - 4, metrics.height()),
               Qt::AlignRight, QStringLiteral("100%"));
    p.drawText(
        QRect(rect.left(), area.bottom() - metrics.height() / 2, margin - 4, metrics.height()),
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
    for (std::size_t i = 0; i < plot.size(); ++i) {
        const PlotSample &s = plot[i];
        const double at = std::floor(x(s.atMs));
        if (!loss.isEmpty() && loss.back().x() == at)
            loss.back().setY(y(s.lossPercent / 100.0));
        else
            loss << QPointF(at, y(s.lossPercent / 100.0));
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
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLossColour, 1.5));
    p.drawPolyline(loss);
    p.setPen(QPen(kTripColour, 1.5));
    for (const QPolygonF &line : trips)
        p.drawPolyline(line);
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(text);
}
