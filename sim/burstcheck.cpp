/*
 * Tests a burst field by field against fixed limits and returns the first breach as text, or
 * nothing when every test passes. The payload limit depends on the rate the burst itself states,
 * so the rate is tested before the size. No state is kept between calls.
 */
#include "sim/burstcheck.h"

#include "serial/linesettings.h"
#include "sim/airoptions.h"
#include "sim/simulatedmodule.h"

#include <algorithm>

namespace burstcheck {

namespace {

constexpr qint64 kBitUsPerByte = 10'000'000; // ten bits a byte, in microseconds times baud
constexpr int kLowestKhz = 400'000;
constexpr int kHighestKhz = 480'000;
constexpr int kRasterKhz = 25;

// Three BCD bytes of kHz, or -1 when they are not BCD.
int bcdKhz(const QByteArray &bcd) {
    int khz = 0;
    for (char byte : bcd) {
        const int high = (uint8_t(byte) >> 4) & 0xF;
        const int low = uint8_t(byte) & 0xF;
        if (high > 9 || low > 9)
            return -1;
        // Each byte adds two decimal digits: 43 30 25 (hex) goes 43, 4330, 433025 kHz.
        khz = khz * 100 + high * 10 + low;
    }
    return khz;
}

} // namespace

// One second of air at ten bits a byte is baud / 10 bytes: 9600 baud allows 960 beyond the packet.
// A negative rate counts as 0 and leaves the packet alone.
qsizetype maxPayload(qint64 baud) {
    return SimulatedModule::kAirPacketBytes +
           qsizetype(std::max<qint64>(baud, 0) * kMaxBurstAirUs / kBitUsPerByte);
}

qsizetype maxPayload() {
    return maxPayload(LineSettings::kMaxBaud);
}

std::optional<QString> fault(const AirMessage &burst) {
    if (burst.baud < uint32_t(LineSettings::kMinBaud) ||
        burst.baud > uint32_t(LineSettings::kMaxBaud))
        return QStringLiteral("波特率 %1 不在 %2 到 %3 之间")
            .arg(burst.baud)
            .arg(LineSettings::kMinBaud)
            .arg(LineSettings::kMaxBaud);
    if (burst.delayMs > uint32_t(AirOptions::kMaxDelayMs))
        return QStringLiteral("延时 %1 ms 超过 %2 ms")
            .arg(burst.delayMs)
            .arg(AirOptions::kMaxDelayMs);
    if (burst.payload.isEmpty())
        return QStringLiteral("数据为空");
    if (burst.payload.size() > maxPayload(burst.baud))
        return QStringLiteral("%1 字节多于 %2 波特一包所能传的 %3 字节")
            .arg(burst.payload.size())
            .arg(burst.baud)
            .arg(maxPayload(burst.baud));
    if (burst.sentUs < 0 || burst.sentUs >= kMaxSteadyUs)
        return QStringLiteral("发送时刻 %1 不是稳定时钟的读数").arg(burst.sentUs);
    if (burst.identity == 0xFFFF)
        return QStringLiteral("发送方地址 FFFF 是广播地址");
    // A field of the wrong length gets the same -1 as one that is not BCD; being below kLowestKhz,
    // it fails the range test, so both need no message of their own.
    const int khz = burst.frequency.size() == 3 ? bcdKhz(burst.frequency) : -1;
    if (khz < kLowestKhz || khz > kHighestKhz || khz % kRasterKhz != 0)
        return QStringLiteral("频率 %1 不是 400.000 到 480.000 MHz 间 25 kHz 步进的 BCD 值")
            .arg(QString::fromLatin1(burst.frequency.toHex()));
    return std::nullopt;
}

} // namespace burstcheck
