#pragma once

// A plot's scale: where its top stands.
namespace plotscale {

// A round figure at or above `value` for a scale's top, the least of 1, 1.5, 2, 3, 4, 5, 6 and 8
// times a power of ten, so that the values fill most of the scale; 1 for nothing above 0.
double roundUp(double value);

} // namespace plotscale
