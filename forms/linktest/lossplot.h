#pragma once

#include "linktest/linkrun.h"

#include <QWidget>

class QPainter;

// The link test's plot, as LossChart lays it out: the loss rate (left scale, 0 to 100%) and the
// round trip (right scale, up to the greatest shown) against the time since the test began, over
// the samples the run keeps. Drawn with QPainter from the run's ring, nothing kept of its own.
class LossPlot : public QWidget {
public:
    explicit LossPlot(const LinkRun::Plot &plot, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {520, 200}; }
    // Draws `plot` in `rect` with the painter's font, the texts in its pen, the frame in `frame`.
    static void draw(QPainter &p, const QRect &rect, const LinkRun::Plot &plot,
                     const QColor &frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const LinkRun::Plot &m_plot;
};
