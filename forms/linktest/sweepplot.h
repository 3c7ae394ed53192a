#pragma once

#include "linktest/loadsweep.h"

#include <QWidget>

class QPainter;

// The sweep's plot, as SweepChart lays it out: goodput against offered load (bytes a second,
// both scales alike) with the line where they are equal, the loss rate with its interval and
// the round trip's median and 95 % below it, the step where goodput stops following marked in
// red across the three.
class SweepPlot : public QWidget {
public:
    explicit SweepPlot(const LoadSweep &sweep, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {520, 200}; }
    static void draw(QPainter &p, const QRect &rect, const std::vector<SweepResult> &results,
                     std::optional<int> saturation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const LoadSweep &m_sweep;
};
