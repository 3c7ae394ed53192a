#include "forms/linktest/sweepplot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

SweepPlot::SweepPlot(const LoadSweep &sweep, QWidget *parent) : QWidget(parent), m_sweep(sweep) {
    setAccessibleName(QStringLiteral("扫描曲线：吞吐量与提供负载"));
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
    const int margin = metrics.horizontalAdvance(QStringLiteral("000000")) + 6;
    const QRect area =
        rect.adjusted(margin, metrics.height(), -metrics.height(), -2 * metrics.height() - 4);
    const QPen text = p.pen();
    p.drawRect(area);
    double top = 1;
    for (const SweepResult &r : results)
        top = std::max({top, r.offeredBytesPerSecond, r.figures.bytesPerSecond});
    top *= 1.1;
    const auto at = [&](double offered, double carried) {
        return QPointF(area.left() + area.width() * offered / top,
                       area.bottom() - area.height() * carried / top);
    };
    p.drawText(QRect(rect.left(), area.top(), margin - 4, metrics.height()), Qt::AlignRight,
               QString::number(top, 'f', 0));
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
               Qt::AlignRight, QString::number(top, 'f', 0));
    p.drawText(
        QRect(area.left(), area.bottom() + 2 + metrics.height(), area.width(), metrics.height()),
        Qt::AlignHCenter, QStringLiteral("提供负载（字节/秒）→ 吞吐量（字节/秒）"));
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(at(0, 0), at(top, top));
    QPainterPath path;
    for (size_t i = 0; i < results.size(); ++i) {
        const QPointF point =
            at(results[i].offeredBytesPerSecond, results[i].figures.bytesPerSecond);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QPen(QColor(30, 90, 200), 2));
    p.drawPath(path);
    for (size_t i = 0; i < results.size(); ++i) {
        const bool marked = saturation && size_t(*saturation) == i;
        p.setBrush(marked ? QColor(200, 40, 40) : QColor(30, 90, 200));
        p.setPen(Qt::NoPen);
        const QPointF point =
            at(results[i].offeredBytesPerSecond, results[i].figures.bytesPerSecond);
        p.drawEllipse(point, marked ? 5 : 3, marked ? 5 : 3);
        if (marked) {
            p.setPen(QColor(200, 40, 40));
            p.drawText(point + QPointF(8, -4), QStringLiteral("饱和"));
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(text);
}
