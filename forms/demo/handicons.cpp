/*
 * Paints the hand pictures in code from one set of shapes, once at 32 and once at 16 pixels, and
 * puts both into one QIcon. The left-pointing hand is the same drawing under a mirrored painter.
 */
#include "forms/demo/handicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace handicons {
namespace {

// Drawn on a 32-unit grid, pointing right.
QPixmap drawHand(int size, bool mirrored) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, size >= 32);
    // Shapes keep their 32-unit coordinates at either size: at 16 pixels the factor is 0.5, so x =
    // 30.5 lands at 15.25.
    p.scale(size / 32.0, size / 32.0);
    if (mirrored) {
        // The later call acts on coordinates first, giving x → 32 - x: the fingertip at 30.5 goes
        // to 1.5.
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    const QPen outline(QColor(0, 0, 0), 1.4);
    const QColor skin(255, 255, 128);
    p.setPen(outline);
    // Cuff.
    p.setBrush(QColor(0, 0, 255));
    p.drawRect(QRectF(1.5, 11, 5, 14));
    // Fist.
    p.setBrush(skin);
    p.drawRoundedRect(QRectF(6.5, 11, 12, 14), 3, 3);
    // Index finger, pointing.
    p.drawRoundedRect(QRectF(14, 11, 16.5, 5), 2.5, 2.5);
    // Folded fingers.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(14, 16 + 3 * i, 6.5, 3), 1.5, 1.5);
    // Thumb.
    QPainterPath thumb;
    thumb.moveTo(8, 12);
    thumb.cubicTo(10, 7, 15, 7, 17, 11);
    p.setBrush(skin);
    p.drawPath(thumb);
    return pixmap;
}

QIcon hand(bool mirrored) {
    QIcon icon;
    icon.addPixmap(drawHand(32, mirrored));
    icon.addPixmap(drawHand(16, mirrored));
    return icon;
}

} // namespace

QIcon pointingRight() {
    return hand(false);
}
QIcon pointingLeft() {
    return hand(true);
}

} // namespace handicons
