/*
 * Splits a byte into two nibbles that index the digit table.
 */
#include "hex/hextext.h"

QString hextext(uint8_t value) {
    const char16_t pair[2] = {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
    return QString(reinterpret_cast<const QChar *>(pair), 2);
}
