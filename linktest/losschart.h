#pragma once

#include "linktest/linkrun.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// The link test's plot laid out in its area, drawing nothing: the loss rate (the left scale, 0 to
// 100 %) and the mean round trip of each sample (the right scale, up to a round figure at or
// above the greatest) against the time since the count began, at least a second across. At most
// one point a pixel column, the last sample's in it, since the ring holds more samples than the
// plot is wide; the round trip's line breaks where no round trip came.
struct LossChart {
    static LossChart of(const QRectF &area, const LinkRun::Plot &plot);

    QRectF area;
    double tripTop = 1; // ms at the top edge
    QString lossTopText;
    QString lossBottomText;
    QString tripTopText;
    QString firstText; // the time of the first sample, under the left edge
    QString lastText;
    QString lossName;
    QString tripName;
    QList<QPointF> loss;
    QList<QList<QPointF>> trips;
};
