/*
 * Sizes the string for the whole input first, then writes each byte's group straight into its
 * buffer.
 */
#include "hex/hexgroups.h"

QString hexgroups(QByteArrayView bytes) {
    QString groups(bytes.size() * kHexGroupLength, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(groups.data());
    for (char byte : bytes) {
        writehexgroup(static_cast<uint8_t>(byte), out);
        out += kHexGroupLength;
    }
    return groups;
}
