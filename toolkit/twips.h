#pragma once

#include <QRect>

// Window and control places are given in twips, 1/1440 inch; the screen's DPI turns them into
// pixels.
namespace twips {

constexpr int kPerInch = 1440;

int toPixels(int twips, qreal dpi);
qreal screenDpi();
QRect toPixels(const QRect &twipsRect);

} // namespace twips
