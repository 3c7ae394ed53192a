#pragma once

#include "serial/commerror.h"

#include <QString>
#include <cstdint>
#include <variant>

// The conversion of a typed port text to a 16-bit signed number: surrounding spaces are allowed,
// a fraction rounds half to even; anything else is a type mismatch, a number outside 16 bits an
// overflow.
std::variant<int16_t, CommError> toPortNumber(const QString &text);
