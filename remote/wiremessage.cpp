/*
 * Turns a WireMessage into the payload of one MQTT message and back: a version, a kind, then every
 * field in one fixed order, whichever of them the kind uses. Reader and writer must keep to the
 * same order.
 */
#include "remote/wiremessage.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr quint8 kVersion = 2;

// The kinds lie in two runs, 1 to 7 and 64 to 73: a number between them, such as 8, is refused,
// and a new kind must fall inside a run to be read.
bool knownKind(quint8 kind) {
    return (kind >= quint8(WireKind::Open) && kind <= quint8(WireKind::Gone)) ||
           (kind >= quint8(WireKind::Opened) && kind <= quint8(WireKind::Closed));
}

} // namespace

QByteArray encodeWireMessage(const WireMessage &message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kVersion << quint8(message.kind) << message.sequence << message.flag << message.first
        << message.second << message.atMs << message.text << message.bytes;
    return bytes;
}

std::optional<WireMessage> decodeWireMessage(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    quint8 kind = 0;
    WireMessage message;
    in >> version >> kind >> message.sequence >> message.flag >> message.first >> message.second >>
        message.atMs >> message.text >> message.bytes;
    // Bytes left over after the last field refuse the message too, as do a short payload and
    // another version.
    if (in.status() != QDataStream::Ok || version != kVersion || !knownKind(kind) || !in.atEnd())
        return std::nullopt;
    message.kind = WireKind(kind);
    return message;
}
