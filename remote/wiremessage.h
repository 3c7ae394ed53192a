#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// What a tool and a port agent say to each other through the broker, one MQTT message each. The
// sender numbers its messages 1, 2, ... (the broker may deliver a QoS 1 message twice over a
// break: the receiver takes each number once, in order). Which fields a kind uses is said beside
// it; `atMs` is the agent's clock (milliseconds, its own count) where a kind says "at".
enum class WireKind : uint8_t {
    // Tool to agent.
    Open = 1, // text: the line settings ("9600,n,8,1")
    Write,    // bytes: to go out, in order
    Dtr,      // flag: DTR raised, once what was written before it has gone
    Drop,     // what has not gone out is dropped; answered by Dropped
    Close,
    Ping, // answered by Pong: each side knows the other is there
    Gone, // the tool's will: the broker sends it when the tool's connection ends uncleanly
    // Agent to tool.
    Opened = 64, // flag: the device has modem lines; first: DSR; text: the device; at: now
    Refused,     // first: the error's number; text: its description
    Received,    // flag: DSR as the bytes arrived; bytes; at: their arrival
    Sent,        // first: bytes gone out since the opening, all told; at: the earliest the first
                 // of those not reported before may have left
    Dropped,     // first: bytes dropped; second: bytes gone out, all told; at: as for Sent
    Dsr,         // flag: the level DSR changed to
    Notice,      // text
    Lost, // text: why; first: unsent at the loss (-1: not known); second: gone out; at: as Sent
    Pong,
    Closed,
};

struct WireMessage {
    WireMessage() = default;
    explicit WireMessage(WireKind kind_) : kind(kind_) {}

    WireKind kind = WireKind::Ping;
    quint64 sequence = 0;
    bool flag = false;
    qint64 first = 0;
    qint64 second = 0;
    qint64 atMs = 0;
    QString text;
    QByteArray bytes;
};

QByteArray encodeWireMessage(const WireMessage &message);
// Empty for anything that is no message of a known kind.
std::optional<WireMessage> decodeWireMessage(const QByteArray &bytes);

// Takes each sequence number once, in increasing order: what comes again, or after a later one,
// is refused.
class SequenceFilter {
public:
    bool accept(quint64 sequence) {
        if (sequence <= m_last)
            return false;
        m_last = sequence;
        return true;
    }
    void reset() { m_last = 0; }

private:
    quint64 m_last = 0;
};
