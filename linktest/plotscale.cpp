/*
 * Takes the first step that reaches the value: 430 gives 500, and 850 gives 1000.
 */
#include "linktest/plotscale.h"

#include <cmath>
#include <initializer_list>

namespace plotscale {

double roundUp(double value) {
    // The negated test sends NaN here too.
    if (!(value > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0})
        if (step * power >= value)
            return step * power;
    return 10 * power;
}

} // namespace plotscale
