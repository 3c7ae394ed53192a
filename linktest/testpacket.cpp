/*
 * Builds and checks the bytes of a test packet. make() and readHeader() share the fixed offsets 2,
 * 4, 8 and 12 and must change together. crcHolds() needs exactly the bytes that the header's
 * length marks out.
 */
#include "linktest/testpacket.h"

#include <QtCore/qendian.h>
#include <algorithm>

namespace testpacket {

namespace {

// Qt's pointer forms need no alignment, which matters because a packet can start anywhere in the
// received stream.
template <class T> void put(char *at, T value) {
    qToBigEndian(value, at);
}
template <class T> T get(const char *at) {
    return qFromBigEndian<T>(at);
}

} // namespace

uint16_t crc(QByteArrayView bytes) {
    return qChecksum(bytes, Qt::ChecksumIso3309);
}

QByteArray make(const Header &header) {
    const int length = std::clamp<int>(header.length, kMinLength, kMaxLength);
    // Left uninitialized, since fields, filler and CRC together write every byte; at the least
    // length, 16, there is no filler.
    QByteArray packet(length, Qt::Uninitialized);
    char *data = packet.data();
    data[0] = static_cast<char>(kMarker0);
    data[1] = static_cast<char>(kMarker1);
    put<uint16_t>(data + 2, header.testId);
    put<uint32_t>(data + 4, header.sequence);
    put<uint32_t>(data + 8, header.sentMs);
    // The clamped length goes in, not header.length, so that the field agrees with the bytes sent.
    put<uint16_t>(data + 12, static_cast<uint16_t>(length));
    // Printable filler, so that the receive area shows a test packet as a readable run.
    for (int i = int(kHeaderBytes); i < length - kCrcBytes; ++i)
        data[i] = static_cast<char>('0' + (header.sequence + i) % 64);
    put<uint16_t>(data + length - kCrcBytes, crc(QByteArrayView(packet).first(length - kCrcBytes)));
    return packet;
}

std::optional<Header> readHeader(QByteArrayView bytes) {
    // PacketStream::feed() checks the size itself beforehand, to tell a start that is still
    // incomplete from a false one.
    if (bytes.size() < kHeaderBytes || uint8_t(bytes[0]) != kMarker0 ||
        uint8_t(bytes[1]) != kMarker1)
        return std::nullopt;
    Header header;
    header.testId = get<uint16_t>(bytes.data() + 2);
    header.sequence = get<uint32_t>(bytes.data() + 4);
    header.sentMs = get<uint32_t>(bytes.data() + 8);
    header.length = get<uint16_t>(bytes.data() + 12);
    if (header.length < kMinLength || header.length > kMaxLength)
        return std::nullopt;
    return header;
}

bool crcHolds(QByteArrayView packet) {
    // Without this, body could be negative for a very short view.
    if (packet.size() < kMinLength)
        return false;
    const qsizetype body = packet.size() - kCrcBytes;
    return get<uint16_t>(packet.data() + body) == crc(packet.first(body));
}

} // namespace testpacket
