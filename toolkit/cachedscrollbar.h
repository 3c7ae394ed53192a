#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QVector>

// A scroll bar that draws what the style draws, from a few drawings kept by what they show.
// The receive area's bar changes with every refresh while bytes flow, but among a handful of
// handle positions: a kept drawing is one copy, where the style's gradients cost a full
// rasterisation (spread over the GUI thread pool) each time. Only a bar at rest is kept: one
// under the mouse or pressed is drawn as a plain bar draws it, every time.
class CachedScrollBar : public QScrollBar {
public:
    static constexpr int kKept = 16;

    explicit CachedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Drawings made for keeping since the bar was made.
    quint64 drawingsMade() const { return m_drawingsMade; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Everything of a bar at rest that the style's drawing depends on.
    struct Look {
        QSize size;
        qreal pixelRatio = 1;
        int state = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        qint64 palette = 0;
        bool operator==(const Look &) const = default;
    };
    struct Drawing {
        Look look;
        QPixmap pixmap;
    };

    QVector<Drawing> m_drawings; // the most recently used first
    quint64 m_drawingsMade = 0;
    bool m_pressed = false;
};
