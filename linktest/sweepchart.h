#pragma once

#include "linktest/loadsweep.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

// The sweep's plot laid out in a rectangle, drawing nothing: three panels one above the other
// against the offered load (bytes a second, one scale for the three): goodput, on the load's own
// scale so that the line where they are equal is the diagonal; the loss rate with its 95 %
// interval; the round trip's median and 95 %. Each scale's top is a round figure at or above its
// greatest value. The step where goodput stops following its load is marked across the panels.
struct SweepChart {
    struct Panel {
        QRectF area;
        double top = 1; // the value at the panel's top edge; 0 at its bottom
        QString name;   // shown in its top left corner
        QString topText;
    };

    // `textHeight` and `labelWidth`: a line of the font the plot is drawn in, and the widest
    // scale label, so that the labels have room beside and below the panels.
    static SweepChart of(const QRectF &rect, double textHeight, double labelWidth,
                         const std::vector<SweepResult> &results, std::optional<int> saturation);

    double loadTop = 1; // the offered load at the panels' right edge
    QString loadName;   // under the panels
    QString loadTopText;
    Panel goodput;
    Panel loss;
    Panel trip;
    QLineF equal; // goodput equal to the load, across the goodput panel
    QList<QPointF> goodputPoints;
    QList<QPointF> lossPoints;
    QList<QLineF> lossIntervals; // each step's interval, from its low bound up to its high
    QList<QPointF> medianPoints; // the steps that had round trips
    QList<QPointF> p95Points;
    std::optional<int> marked;   // the saturated step
    std::optional<double> markX; // where it stands, across the panels
    QString markText;            // "饱和"
    QString medianText;          // the round trips' legend
    QString p95Text;
};
