/*
 * Packs a report into a fixed 16-byte frame and reads it back; both directions use the same
 * hard-coded offsets and must change together.
 */
#include "linktest/linkreport.h"

#include "linktest/testpacket.h"

#include <QtCore/qendian.h>

namespace linkreport {

QByteArray make(const Report &report) {
    // May start uninitialised because the writes below fill all of it: 2 + 2 + 4 + 4 + 2 + 2 = 16
    // bytes.
    QByteArray bytes(kBytes, Qt::Uninitialized);
    char *data = bytes.data();
    data[0] = static_cast<char>(testpacket::kMarker0);
    data[1] = static_cast<char>(kMarker1);
    qToBigEndian<uint16_t>(report.testId, data + 2);
    qToBigEndian<uint32_t>(report.received, data + 4);
    qToBigEndian<uint32_t>(report.greatest, data + 8);
    qToBigEndian<uint16_t>(uint16_t(kBytes), data + 12);
    qToBigEndian<uint16_t>(testpacket::crc(QByteArrayView(bytes).first(kBytes - 2)), data + 14);
    return bytes;
}

std::optional<Report> read(QByteArrayView bytes) {
    // The size test comes first since the later ones read up to byte 15. Bytes after the sixteenth
    // are ignored.
    if (bytes.size() < kBytes || uint8_t(bytes[0]) != testpacket::kMarker0 ||
        uint8_t(bytes[1]) != kMarker1 || qFromBigEndian<uint16_t>(bytes.data() + 12) != kBytes ||
        !testpacket::crcHolds(bytes.first(kBytes)))
        return std::nullopt;
    return Report{qFromBigEndian<uint16_t>(bytes.data() + 2),
                  qFromBigEndian<uint32_t>(bytes.data() + 4),
                  qFromBigEndian<uint32_t>(bytes.data() + 8)};
}

} // namespace linkreport
