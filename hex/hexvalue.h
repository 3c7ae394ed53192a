#pragma once

#include <cstdint>

// The value of one hex digit's character code: "0" to "9" and "A" to "F"; every other code,
// lowercase letters included, is 0.
uint8_t hexvalue(uint8_t code);
