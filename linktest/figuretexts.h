#pragma once

#include "linktest/linkrun.h"
#include "linktest/loadsweep.h"

#include <QStringList>

// The link test's figures as the window shows them, one text a label in the labels' order:
// "已发 100", ..., "丢包率 22.5 % (17.3–28.8 %)", "时延 最小/中位/平均/最大/95%：…", "吞吐量 …",
// "连续丢包 …", "去程 …", "回程 …". The round trips and the directions only in 发送.
namespace figuretexts {

constexpr int kCount = 14;

QStringList of(const LinkFigures &figures, LinkMode mode);
// "22.5 % (17.3–28.8 %)": a loss rate and its 95 % interval, where there is one.
QString loss(double percent, const std::optional<LossInterval> &interval);

// The sweep's table: its column heads, and one row a finished step ("饱和" in the last column
// of the step where goodput stops following).
QStringList sweepColumns();
QStringList sweepRow(const SweepResult &result, bool saturated);

} // namespace figuretexts
