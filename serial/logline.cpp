#include "serial/logline.h"

#include "hex/hextext.h"
#include "toolkit/codepage.h"

namespace logline {

QString kindWord(Kind kind) {
    switch (kind) {
    case Kind::PayloadSent:
        return QStringLiteral("发数据");
    case Kind::CommandSent:
        return QStringLiteral("发命令");
    case Kind::PayloadReceived:
        return QStringLiteral("收数据");
    case Kind::ReplyReceived:
        return QStringLiteral("收应答");
    }
    return QString();
}

QString timestamp(const QDateTime &when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString printable(QByteArrayView bytes) {
    codepage::Decoder decoder;
    QString text;
    QString decoded;
    const auto shows = [](QChar ch) { return ch.isPrint() && ch != QChar::ReplacementCharacter; };
    int taken = 0; // bytes fed since the last character came out
    for (char byte : bytes) {
        ++taken;
        decoded.clear();
        decoder.feed(static_cast<uint8_t>(byte), decoded);
        if (decoded.isEmpty())
            continue;
        if (decoded.size() == 1) {
            // One character for one or two bytes; one "." for every byte that shows nothing.
            text += shows(decoded[0]) ? QString(decoded[0]) : QString(taken, u'.');
        } else {
            // A lead byte that its trail does not fit, then the trail on its own.
            for (QChar ch : decoded)
                text += shows(ch) ? ch : QChar(u'.');
        }
        taken = 0;
    }
    text += QString(taken, u'.');
    return text;
}

QString traffic(const QDateTime &when, Kind kind, QByteArrayView bytes) {
    QString line = timestamp(when);
    line += u' ';
    line += kindWord(kind);
    line += u' ';
    line += QString::number(bytes.size());
    line += u' ';
    line.reserve(line.size() + bytes.size() * 4 + 4);
    for (char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        line += kHexDigits[value >> 4];
        line += kHexDigits[value & 0x0F];
        line += u':';
    }
    line += QStringLiteral(" |");
    line += printable(bytes);
    line += u'|';
    return line;
}

QString event(const QDateTime &when, const QString &text) {
    return timestamp(when) + u' ' + text;
}

} // namespace logline
