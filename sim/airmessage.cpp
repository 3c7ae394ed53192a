#include "sim/airmessage.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr uint8_t kHasIdentity = 1;
constexpr uint8_t kHasDestination = 2;

} // namespace

QByteArray encodeAirMessage(const AirMessage &message) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    const uint8_t present =
        (message.identity ? kHasIdentity : 0) | (message.destination ? kHasDestination : 0);
    out << quint8(message.kind) << quint8(present) << quint16(message.identity.value_or(0))
        << quint16(message.destination.value_or(0)) << message.frequency << message.payload;
    QByteArray framed;
    QDataStream length(&framed, QIODevice::WriteOnly);
    length << quint32(body.size());
    return framed + body;
}

std::optional<AirMessage> AirMessageReader::next() {
    if (m_broken || m_buffer.size() < 4)
        return std::nullopt;
    QDataStream lengthIn(m_buffer);
    quint32 length = 0;
    lengthIn >> length;
    if (length > kMaxLength) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() < 4 + qsizetype(length))
        return std::nullopt;
    const QByteArray body = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + length);

    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    quint8 kind = 0;
    quint8 present = 0;
    quint16 identity = 0;
    quint16 destination = 0;
    AirMessage message;
    in >> kind >> present >> identity >> destination >> message.frequency >> message.payload;
    if (in.status() != QDataStream::Ok || !in.atEnd() || kind < AirMessage::Join ||
        kind > AirMessage::Burst) {
        m_broken = true;
        return std::nullopt;
    }
    message.kind = static_cast<AirMessage::Kind>(kind);
    if (present & kHasIdentity)
        message.identity = identity;
    if (present & kHasDestination)
        message.destination = destination;
    return message;
}
