#include "hex/hextext.h"

QString hextext(uint8_t value) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const char16_t pair[2] = {digits[value >> 4], digits[value & 0x0F]};
    return QString(reinterpret_cast<const QChar *>(pair), 2);
}
