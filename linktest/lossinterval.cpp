/*
 * Works out the interval from the two counts alone, first capping lost at counted so that the rate
 * stays within 0 to 1.
 */
#include "linktest/lossinterval.h"

#include <algorithm>
#include <cmath>

std::optional<LossInterval> lossInterval(quint64 lost, quint64 counted) {
    if (counted == 0)
        return std::nullopt;
    constexpr double z = 1.96;
    const auto n = double(counted);
    const double p = double(std::min(lost, counted)) / n;
    const double denominator = 1 + z * z / n;
    // With 0 of 100 lost this still gives 0 to about 3.7 %.
    const double centre = (p + z * z / (2 * n)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denominator;
    return LossInterval{100 * std::max(0.0, centre - half), 100 * std::min(1.0, centre + half)};
}
