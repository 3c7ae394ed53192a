/*
 * Paints a scroll bar at rest from a short list of pixmaps, each stored with the look it was drawn
 * for. A paint builds the current look and searches the list; a miss draws a pixmap and puts it in
 * front, a hit moves to the front, and the front entry is then copied to the widget. The mouse
 * handlers keep the flag that, like hovering, sends a paint past the list.
 */
#include "toolkit/cachedscrollbar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent) {
    // A kept drawing is made over the window's colour, which is what lies beneath the bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CachedScrollBar::paintEvent(QPaintEvent *event) {
    if (m_pressed || underMouse()) {
        // With WA_OpaquePaintEvent set, Qt doesn't clear the background, so this path has to fill
        // it before the style draws.
        QPainter(this).fillRect(rect(), palette().color(QPalette::Window));
        QScrollBar::paintEvent(event);
        return;
    }
    // As a plain bar sets it up with no part pressed or hovered.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const Look look{
        size(),
        devicePixelRatioF(),
        static_cast<int>(option.state),
        option.direction,
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        option.sliderValue == option.minimum,
        option.sliderValue == option.maximum,
        static_cast<qint64>(palette().cacheKey()),
    };
    auto kept = std::find_if(m_drawings.begin(), m_drawings.end(),
                             [&look](const Drawing &drawing) { return drawing.look == look; });
    if (kept == m_drawings.end()) {
        // Sized in device pixels: a bar of 16 by 200 at a ratio of 1.5 gets a pixmap of 24 by 300.
        QPixmap pixmap(size() * look.pixelRatio);
        pixmap.setDevicePixelRatio(look.pixelRatio);
        pixmap.fill(palette().color(QPalette::Window));
        QPainter painter(&pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        ++m_drawingsMade;
        // The last entry is the one longest unused, so it makes room.
        if (m_drawings.size() == kKept)
            m_drawings.removeLast();
        m_drawings.prepend({look, pixmap});
    } else if (kept != m_drawings.begin()) {
        // Shifts the entries before the hit back by one: A B C with a hit on C becomes C A B.
        std::rotate(m_drawings.begin(), kept, kept + 1);
    }
    QPainter(this).drawPixmap(0, 0, m_drawings.front().pixmap);
}

void CachedScrollBar::changeEvent(QEvent *event) {
    // A new style draws anew; everything else that changes a drawing is in its look.
    if (event->type() == QEvent::StyleChange)
        m_drawings.clear();
    QScrollBar::changeEvent(event);
}

void CachedScrollBar::mousePressEvent(QMouseEvent *event) {
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void CachedScrollBar::mouseReleaseEvent(QMouseEvent *event) {
    QScrollBar::mouseReleaseEvent(event);
    // buttons() tells what is still down after this release, so with two buttons pressed the flag
    // holds until the second goes up.
    m_pressed = event->buttons() != Qt::NoButton;
    update();
}
