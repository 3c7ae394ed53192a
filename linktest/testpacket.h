#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

// A link test's packet, sent as payload. Big-endian fields, then filler, then the CRC:
//   A5 5A  test id (2)  sequence (4)  send time (4)  length (2)  filler ...  CRC (2)
// The send time is the sender's wall clock in milliseconds, its low 32 bits; the length is the
// whole packet's; the CRC (CRC-16/X.25, Qt's ChecksumIso3309) covers every byte before it.
namespace testpacket {

constexpr uint8_t kMarker0 = 0xA5;
constexpr uint8_t kMarker1 = 0x5A;
// Marker to length: what must have come before the length can be read.
constexpr qsizetype kHeaderBytes = 14;
constexpr qsizetype kCrcBytes = 2;
constexpr int kMinLength = 16;
constexpr int kMaxLength = 1024;

struct Header {
    uint16_t testId = 0;
    uint32_t sequence = 0;
    uint32_t sentMs = 0;
    uint16_t length = kMinLength;

    bool operator==(const Header &) const = default;
};

// The packet of `header.length` bytes (kept within kMinLength to kMaxLength).
QByteArray make(const Header &header);
uint16_t crc(QByteArrayView bytes);
// The header of a packet that starts at `bytes`' first byte: the marker, a length within the
// limits; none when it is no packet's start or too little has come to tell.
std::optional<Header> readHeader(QByteArrayView bytes);
// Whether `packet` (exactly one packet's bytes) carries the CRC of its bytes.
bool crcHolds(QByteArrayView packet);

} // namespace testpacket
