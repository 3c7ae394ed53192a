#pragma once

#include <QtCore/qglobal.h>
#include <optional>

// Wilson's score interval at 95 % for `lost` of `counted` packets, in percent: how sure a loss
// rate from a sample of that size is. None before any packet is counted.
struct LossInterval {
    double lowPercent = 0;
    double highPercent = 0;

    bool operator==(const LossInterval &) const = default;
};

std::optional<LossInterval> lossInterval(quint64 lost, quint64 counted);
