#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// One burst on a simulated channel, as every module of the channel receives it. The receiver
// models its time on the air from the sender's baud rate and the time it went on the air.
struct AirMessage {
    uint16_t identity = 0; // the sender's
    uint16_t destination = 0;
    QByteArray frequency; // the sender's transmit frequency, three BCD bytes
    uint32_t baud = 1;    // the sender's line rate: 10 bits a byte on the air
    qint64 sentUs = 0;    // when it went on the air, on the sender's steady clock
    uint32_t delayMs = 0; // the sender's delay option, added to its time on the air
    QByteArray payload;
    // Which of the engine's connections carried it (an MQTT client, a bus connection), as the
    // receiving channel knows it: not part of the message.
    QString peer;

    bool operator==(const AirMessage &) const = default;
};

// Bytes for a broker's message, and back; nothing for bytes that are no burst.
QByteArray encodeAirMessage(const AirMessage &message);
std::optional<AirMessage> decodeAirMessage(const QByteArray &bytes);
