#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// What the modules on a channel say to each other over its local socket. Every message is its
// length (4 bytes, big-endian), then its kind and fields.
struct AirMessage {
    enum Kind : uint8_t {
        Join = 1,    // member to server: the addresses it asks for (each may be absent)
        Welcome = 2, // server to member: the addresses it has
        Burst = 3,   // either way: payload on the air
    };

    Kind kind = Burst;
    std::optional<uint16_t> identity; // Join, Welcome; Burst: the sender
    std::optional<uint16_t> destination;
    QByteArray frequency; // Burst: the sender's transmit frequency, three BCD bytes
    QByteArray payload;   // Burst

    bool operator==(const AirMessage &) const = default;
};

QByteArray encodeAirMessage(const AirMessage &message);

// Takes the socket's bytes as they come and hands out whole messages.
class AirMessageReader {
public:
    // The longest message a member may send: the receive buffer's worth of payload and more.
    static constexpr uint32_t kMaxLength = 1 << 20;

    void feed(const QByteArray &bytes) { m_buffer += bytes; }
    // The next whole message; nothing when it has not all come, or when the stream is broken.
    std::optional<AirMessage> next();
    // The other side sent something that is no message: the connection is of no use.
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};
