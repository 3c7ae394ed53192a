#pragma once

#include "linktest/loadsweep.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The sweep's part of the export, after the summary: its columns, then one line a finished step
// (length, interval, offered load, sent, received, goodput, the loss rate and its interval, the
// round trip's median and 95 %, "饱和" on the step where goodput stops following).
namespace sweepcsv {

QString columns();
QString line(const SweepResult &result, bool saturated);
// The columns and every step's line; none when no step has finished.
QStringList lines(const std::vector<SweepResult> &results, std::optional<int> saturation);

} // namespace sweepcsv
