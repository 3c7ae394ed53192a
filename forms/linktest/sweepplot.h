#pragma once

#include "linktest/loadsweep.h"

#include <QWidget>

class QPainter;

// The sweep's plot: goodput against offered load (bytes a second, both scales alike), the line
// where they are equal, and the step where goodput stops following marked in red.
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
