/*
 * Paints the results of a sweep as three panels over a common load axis: goodput, loss and round
 * trip. SweepChart computes all positions and texts, and draw() only puts them on the painter, so
 * the window and a report image get the same picture. The order of drawing decides what lies on
 * top: mark line and equality line first, then the curves, then the marked step.
 */
#include "forms/linktest/sweepplot.h"

#include "linktest/sweepchart.h"

#include <QPainter>
#include <QPolygonF>

namespace {

const QColor kGoodputColour(30, 90, 200);
const QColor kLossColour(200, 40, 40);
const QColor kMedianColour(30, 140, 60);
const QColor kP95Colour(150, 60, 170);
const QColor kMarkColour(200, 40, 40);

// Draws the line, then a filled dot of radius 3 at each point. It leaves the painter without pen
// or brush, so a caller must set a pen before drawing lines or text again.
void drawPoints(QPainter &p, const QList<QPointF> &points, const QColor &colour,
                Qt::PenStyle style = Qt::SolidLine) {
    p.setPen(QPen(colour, 2, style));
    p.drawPolyline(QPolygonF(points));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const QPointF &point : points)
        p.drawEllipse(point, 3, 3);
    p.setBrush(Qt::NoBrush);
}

// The panel's frame, its scale's top and 0 to its left, its name in its top left corner. The
// scale's texts stay within the panel's height, so that those of panels one above the other do
// not run into each other.
void drawPanel(QPainter &p, const SweepChart::Panel &panel, double left, const QPen &text,
               const QFontMetrics &metrics) {
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(panel.area);
    p.setPen(text);
    // Ends 4 pixels before the frame: with left 0 and a panel starting at 60 the text box is 56
    // wide.
    const QRectF scale(left, 0, panel.area.left() - left - 4, metrics.height());
    p.drawText(scale.translated(0, panel.area.top()), Qt::AlignRight | Qt::AlignTop, panel.topText);
    p.drawText(scale.translated(0, panel.area.bottom() - metrics.height()),
               Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    p.drawText(panel.area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, panel.name);
}

} // namespace

// The sweep is held by reference and must outlive the widget; each paint reads its present
// results.
SweepPlot::SweepPlot(const LoadSweep &sweep, QWidget *parent) : QWidget(parent), m_sweep(sweep) {
    setAccessibleName(QStringLiteral("扫描曲线：吞吐量、丢包率与往返时延对提供负载"));
    setMinimumHeight(150);
}

void SweepPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().color(QPalette::Text));
    draw(p, rect(), m_sweep.results(), m_sweep.saturation());
}

void SweepPlot::draw(QPainter &p, const QRect &rect, const std::vector<SweepResult> &results,
                     std::optional<int> saturation) {
    const QFontMetrics metrics(p.font());
    const QPen text = p.pen();
    // The line height and the width of seven digits tell the chart how large the texts are in the
    // painter's font.
    const SweepChart chart =
        SweepChart::of(QRectF(rect), metrics.height(),
                       metrics.horizontalAdvance(QStringLiteral("0000000")), results, saturation);
    for (const SweepChart::Panel *panel : {&chart.goodput, &chart.loss, &chart.trip})
        drawPanel(p, *panel, rect.left(), text, metrics);
    // The load axis is labelled once, under the lowest panel: 0 and the top value on one line, the
    // name centred on the next.
    const QRectF &bottom = chart.trip.area;
    p.drawText(QRectF(bottom.left(), bottom.bottom() + 2, bottom.width(), metrics.height()),
               Qt::AlignLeft, QStringLiteral("0"));
    p.drawText(QRectF(bottom.left(), bottom.bottom() + 2, bottom.width(), metrics.height()),
               Qt::AlignRight, chart.loadTopText);
    p.drawText(QRectF(bottom.left(), bottom.bottom() + 2 + metrics.height(), bottom.width(),
                      metrics.height()),
               Qt::AlignHCenter, chart.loadName);
    p.setPen(kMedianColour);
    const QRectF legend = chart.trip.area.adjusted(0, 2, -4, 0);
    p.drawText(legend, Qt::AlignRight | Qt::AlignTop, chart.medianText);
    p.setPen(kP95Colour);
    // The right edge moves left by the width of the median's text and a space, so the two legends
    // stand side by side. A text 70 pixels wide with its space moves it by 70.
    p.drawText(legend.adjusted(0, 0, -metrics.horizontalAdvance(chart.medianText + u' '), 0),
               Qt::AlignRight | Qt::AlignTop, chart.p95Text);

    p.setRenderHint(QPainter::Antialiasing);
    if (chart.markX) {
        p.setPen(QPen(kMarkColour, 1, Qt::DashLine));
        p.drawLine(QPointF(*chart.markX, chart.goodput.area.top()),
                   QPointF(*chart.markX, chart.trip.area.bottom()));
    }
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(chart.equal);
    drawPoints(p, chart.goodputPoints, kGoodputColour);
    p.setPen(QPen(kLossColour, 1));
    for (const QLineF &interval : chart.lossIntervals) {
        p.drawLine(interval);
        // The interval's ends get caps 6 pixels wide, 3 to each side.
        p.drawLine(interval.p1() - QPointF(3, 0), interval.p1() + QPointF(3, 0));
        p.drawLine(interval.p2() - QPointF(3, 0), interval.p2() + QPointF(3, 0));
    }
    drawPoints(p, chart.lossPoints, kLossColour);
    // The median comes after the 95 % curve, so it stays visible where the two coincide.
    drawPoints(p, chart.p95Points, kP95Colour, Qt::DashLine);
    drawPoints(p, chart.medianPoints, kMedianColour);
    // This tests whether there is a mark, not its number, so a mark on the first step, index 0, is
    // drawn too. The dot of radius 5 covers the ordinary one of radius 3.
    if (chart.marked) {
        const QPointF point = chart.goodputPoints[*chart.marked];
        p.setPen(Qt::NoPen);
        p.setBrush(kMarkColour);
        p.drawEllipse(point, 5, 5);
        p.setBrush(Qt::NoBrush);
        p.setPen(kMarkColour);
        p.drawText(point + QPointF(8, -4), chart.markText);
    }
    // Gives the caller back the text pen it came with.
    p.setPen(text);
}
