#pragma once

#include <QString>
#include <cstdint>

// One byte as exactly two uppercase hex digits, high nibble first ("D7"); no separator.
QString hextext(uint8_t value);
