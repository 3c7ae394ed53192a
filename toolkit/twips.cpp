/*
 * Converts twips to the nearest whole pixel, using the primary screen's vertical DPI for both
 * axes.
 */
#include "toolkit/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace twips {

int toPixels(int twips, qreal dpi) {
    // At 96 DPI, 100 twips come to 6.67 and give 7 pixels.
    return static_cast<int>(std::lround(twips * dpi / kPerInch));
}

qreal screenDpi() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

QRect toPixels(const QRect &r) {
    const qreal dpi = screenDpi();
    return {toPixels(r.left(), dpi), toPixels(r.top(), dpi), toPixels(r.width(), dpi),
            toPixels(r.height(), dpi)};
}

} // namespace twips
