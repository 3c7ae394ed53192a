/*
 * Builds log lines as UTF-8 bytes appended to the caller's buffer: a timestamp, then either free
 * text or a transfer's kind, byte count, hex dump and decoded characters. The Clock passed in
 * keeps the formatted second from one line to the next, so a run of lines within the same second
 * formats the date once. No line break is added; that is left to the caller.
 */
#include "serial/logline.h"

#include "hex/hextext.h"
#include "toolkit/codepage.h"

namespace logline {

namespace {

QByteArray kindBytes(Kind kind) {
    return kindWord(kind).toUtf8();
}

// Takes a single UTF-16 unit, so a surrogate must not get here; shows() keeps them out. U+53D1
// takes the last branch and gives E5 8F 91.
void appendUtf8(QByteArray &out, char16_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

bool shows(QChar ch) {
    return ch.isPrint() && ch != QChar::ReplacementCharacter && !ch.isSurrogate();
}

} // namespace

void Clock::append(QByteArray &out, qint64 msecsSinceEpoch) {
    const qint64 second = msecsSinceEpoch / 1000;
    if (second != m_second) {
        m_second = second;
        m_prefix = QDateTime::fromMSecsSinceEpoch(second * 1000)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       .toLatin1();
    }
    // For 1234567 ms the second is 1234 and ms is 567, written as 5, 6, 7; a small value keeps its
    // zeros, as in ".007".
    const auto ms = static_cast<int>(msecsSinceEpoch % 1000);
    out += m_prefix;
    out += '.';
    out += static_cast<char>('0' + ms / 100);
    out += static_cast<char>('0' + ms / 10 % 10);
    out += static_cast<char>('0' + ms % 10);
}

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

void appendPrintable(QByteArray &out, QByteArrayView bytes) {
    codepage::Decoder decoder;
    QString decoded;
    int taken = 0; // bytes fed since the last character came out
    for (char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        // While a lead byte is pending, a value below 0x80 may be its trail, so it has to go
        // through the decoder instead of being written as ASCII.
        if (value < 0x80 && !decoder.pending()) {
            out += value >= 0x20 && value < 0x7F ? byte : '.';
            continue;
        }
        ++taken;
        decoded.clear();
        decoder.feed(value, decoded);
        if (decoded.isEmpty())
            continue;
        if (decoded.size() == 1) {
            // One character for one or two bytes; one "." for every byte that shows nothing.
            if (shows(decoded[0]))
                appendUtf8(out, decoded[0].unicode());
            else
                out.append(taken, '.');
        } else {
            // A lead byte that its trail does not fit, then the trail on its own.
            for (QChar ch : decoded) {
                if (shows(ch))
                    appendUtf8(out, ch.unicode());
                else
                    out += '.';
            }
        }
        taken = 0;
    }
    // A lead byte still waiting for its trail when the input ends shows as a dot instead of
    // vanishing.
    out.append(taken, '.');
}

void appendTraffic(QByteArray &out, Clock &clock, qint64 msecsSinceEpoch, Kind kind,
                   QByteArrayView bytes) {
    // Indexed by the numeric value of the kind, so the order here must follow the enumerators.
    // Built once, on the first call.
    static const QByteArray words[] = {kindBytes(Kind::PayloadSent), kindBytes(Kind::CommandSent),
                                       kindBytes(Kind::PayloadReceived),
                                       kindBytes(Kind::ReplyReceived)};
    clock.append(out, msecsSinceEpoch);
    out += ' ';
    out += words[static_cast<int>(kind)];
    out += ' ';
    out += QByteArray::number(bytes.size());
    out += ' ';
    const qsizetype at = out.size();
    // Room for two digits and a colon per byte, filled through a raw pointer that holds only while
    // `out` is not resized. Bytes 41 42 give "2 41:42: |AB|", the last colon included; no bytes
    // give "0  ||".
    out.resize(at + 3 * bytes.size());
    char *hex = out.data() + at;
    for (char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        *hex++ = static_cast<char>(kHexDigits[value >> 4]);
        *hex++ = static_cast<char>(kHexDigits[value & 0x0F]);
        *hex++ = ':';
    }
    out += " |";
    appendPrintable(out, bytes);
    out += '|';
}

void appendEvent(QByteArray &out, Clock &clock, qint64 msecsSinceEpoch, const QString &text) {
    clock.append(out, msecsSinceEpoch);
    out += ' ';
    out += text.toUtf8();
}

QString traffic(const QDateTime &when, Kind kind, QByteArrayView bytes) {
    Clock clock;
    QByteArray line;
    appendTraffic(line, clock, when.toMSecsSinceEpoch(), kind, bytes);
    return QString::fromUtf8(line);
}

} // namespace logline
