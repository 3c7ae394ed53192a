#pragma once

#include <QString>
#include <cstdint>

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// One byte as exactly two uppercase hex digits, high nibble first ("D7"); no separator.
QString hextext(uint8_t value);
