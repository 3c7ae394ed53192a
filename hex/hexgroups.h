#pragma once

#include "hex/hextext.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

// Bytes as the tool shows them in hex: each byte's two digits from hextext, then ":"
// ("D7:EF:").
QString hexgroups(QByteArrayView bytes);

// One byte's group, the three characters written at `out`. For a caller that builds a longer
// text in place, a byte at a time.
constexpr int kHexGroupLength = 3;
inline void writehexgroup(uint8_t byte, char16_t *out) {
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 0x0F];
    out[2] = u':';
}
