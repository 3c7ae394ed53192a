/*
 * Paints loss rate and round trip as two curves in one frame. LossChart turns the samples into
 * points and scale texts; the static draw() puts them on whatever painter it is given, so the
 * widget and an image for a report share one drawing.
 */
#include "forms/linktest/lossplot.h"

#include "linktest/losschart.h"

#include <QPainter>

namespace {

const QColor kLossColour(200, 40, 40);
const QColor kTripColour(30, 90, 200);

} // namespace

// Only a reference is kept, so the plot data must outlive the widget.
LossPlot::LossPlot(const LinkRun::Plot &plot, QWidget *parent) : QWidget(parent), m_plot(plot) {
    setAccessibleName(QStringLiteral("丢包率与时延曲线"));
    setMinimumHeight(150);
}

void LossPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // draw() takes the colour of the scale texts from the painter's pen, so it is set first.
    p.setPen(palette().color(QPalette::Text));
    draw(p, rect(), m_plot, palette().color(QPalette::Mid));
}

void LossPlot::draw(QPainter &p, const QRect &rect, const LinkRun::Plot &plot,
                    const QColor &frame) {
    const QPen text = p.pen();
    const QFontMetrics metrics(p.font());
    // The same margin is kept on both sides for the scale texts. If the sample text is 44 pixels
    // wide, the margin is 50 and a width of 520 leaves 420 for the curves.
    const int margin = metrics.horizontalAdvance(QStringLiteral("0000 ms")) + 6;
    const QRect area = rect.adjusted(margin, metrics.height(), -margin, -metrics.height() - 4);
    const LossChart chart = LossChart::of(QRectF(area), plot);
    p.setPen(frame);
    p.drawRect(area);

    p.setPen(text);
    p.drawText(QRect(rect.left(), area.top() - metrics.height() / 2, margin - 4, metrics.height()),
               Qt::AlignRight, chart.lossTopText);
    p.drawText(
        QRect(rect.left(), area.bottom() - metrics.height() / 2, margin - 4, metrics.height()),
        Qt::AlignRight, chart.lossBottomText);
    p.drawText(QRect(area.right() + 4, area.top() - metrics.height() / 2, margin, metrics.height()),
               Qt::AlignLeft, chart.tripTopText);
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()), Qt::AlignLeft,
               chart.firstText);
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
               Qt::AlignRight, chart.lastText);
    p.setPen(kLossColour);
    p.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, chart.lossName);
    p.setPen(kTripColour);
    p.drawText(area.adjusted(0, 2, -4, 0), Qt::AlignRight | Qt::AlignTop, chart.tripName);

    // One pixel wider than the frame, so that a curve running along the edge is not cut off.
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLossColour, 1.5));
    p.drawPolyline(chart.loss.constData(), int(chart.loss.size()));
    p.setPen(QPen(kTripColour, 1.5));
    // Each list is a line of its own, so nothing is drawn between the end of one and the start of
    // the next.
    for (const QList<QPointF> &line : chart.trips)
        p.drawPolyline(line.constData(), int(line.size()));
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(text);
}
