#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

// What a 回送 peer tells the sender it received of a test, so that the sender can tell the two
// directions apart. Sent as payload beside the echoes, found in the stream as test packets are
// (marker, length, CRC), never counted as one; a tool that knows no reports passes its bytes
// over, as the second marker byte differs from a test packet's. Big-endian:
//   A5 5B  test id (2)  packets received whole (4)  greatest sequence seen (4)  length (2)  CRC (2)
namespace linkreport {

constexpr uint8_t kMarker1 = 0x5B; // after testpacket::kMarker0
constexpr int kBytes = 16;

struct Report {
    uint16_t testId = 0;
    uint32_t received = 0;
    uint32_t greatest = 0;

    bool operator==(const Report &) const = default;
};

QByteArray make(const Report &report);
// The report that `bytes` starts with; none when its marker, length or CRC do not hold.
std::optional<Report> read(QByteArrayView bytes);

} // namespace linkreport
