/*
 * Turns a burst into one flat run of bytes and back with QDataStream. Both directions rely on the
 * same field order, widths and stream version, so a change to one function must be made in the
 * other as well.
 */
#include "sim/airmessage.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Leads every message, so that anything else published on a channel's topic is told apart.
constexpr quint32 kMagic = 0x52444131; // "RDA1"

} // namespace

QByteArray encodeAirMessage(const AirMessage &message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the byte layout, so that modules built with different Qt releases still read each
    // other.
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << quint16(message.identity) << quint16(message.destination) << message.frequency
        << quint32(message.baud) << qint64(message.sentUs) << quint32(message.delayMs)
        << message.payload;
    return bytes;
}

std::optional<AirMessage> decodeAirMessage(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 identity = 0;
    quint16 destination = 0;
    quint32 baud = 0;
    qint64 sentUs = 0;
    quint32 delayMs = 0;
    AirMessage message;
    in >> magic >> identity >> destination >> message.frequency >> baud >> sentUs >> delayMs >>
        message.payload;
    // A message cut short fails the status and one with bytes left over fails atEnd(). A baud rate
    // of 0 would give no time on the air.
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kMagic || baud == 0 ||
        message.frequency.size() != 3)
        return std::nullopt;
    message.identity = identity;
    message.destination = destination;
    message.baud = baud;
    message.sentUs = sentUs;
    message.delayMs = delayMs;
    return message;
}
