#include "log/logline.h"

#include "hex/hexgroups.h"
#include "text/codepage.h"

#include <QStringEncoder>
#include <vector>

namespace logline {

namespace {

QByteArray kindBytes(Kind kind) {
    return kindWord(kind).toUtf8();
}

// Whether a character shows, looked up in a bit per character worked out once: the log asks for
// every received character.
bool shows(QChar ch) {
    static const std::vector<bool> printable = [] {
        std::vector<bool> bits(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const QChar q(static_cast<char16_t>(c));
            bits[c] = q.isPrint() && q != QChar::ReplacementCharacter && !q.isSurrogate();
        }
        return bits;
    }();
    return printable[ch.unicode()];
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
    return {};
}

bool showsText(Kind kind) {
    return kind == Kind::PayloadSent || kind == Kind::PayloadReceived;
}

void appendPrintable(QByteArray &out, QByteArrayView bytes, codepage::Decoder &decoder) {
    // A byte gives at most three bytes of UTF-8: a double-byte character is three for two, a
    // lead byte its trail does not fit is "." and the trail's character; a lead byte waiting
    // from the line before adds one more.
    const qsizetype at = out.size();
    out.resize(at + 3 * bytes.size() + 3);
    char *put = out.data() + at;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QString decoded; // grows as the decoder appends; only its new end is looked at
    int taken = 0;   // bytes fed since the last character came out
    for (char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        if (value < 0x80 && !decoder.pending()) {
            *put++ = value >= 0x20 && value < 0x7F ? byte : '.';
            continue;
        }
        ++taken;
        const qsizetype before = decoded.size();
        if (decoder.feed(value, decoded) == 0)
            continue;
        const QStringView chars = QStringView(decoded).sliced(before);
        if (chars.size() == 1) {
            // One character for one or two bytes; one "." for every byte that shows nothing.
            if (shows(chars[0])) {
                put = utf8.appendToBuffer(put, chars);
            } else {
                for (int i = 0; i < taken; ++i)
                    *put++ = '.';
            }
        } else {
            // A lead byte that its trail does not fit, then the trail on its own.
            for (QChar ch : chars)
                put = shows(ch) ? utf8.appendToBuffer(put, QStringView(&ch, 1))
                                : (*put = '.', put + 1);
        }
        taken = 0;
    }
    out.truncate(put - out.data());
}

void appendTraffic(QByteArray &out, Clock &clock, qint64 msecsSinceEpoch, Kind kind,
                   QByteArrayView bytes, codepage::Decoder *text, bool textEnds) {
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
    out.resize(at + 3 * bytes.size());
    char *hex = out.data() + at;
    for (char byte : bytes) {
        char16_t group[kHexGroupLength];
        writehexgroup(static_cast<uint8_t>(byte), group);
        for (char16_t ch : group)
            *hex++ = static_cast<char>(ch);
    }
    if (!showsText(kind))
        return;
    codepage::Decoder alone;
    codepage::Decoder &stream = text ? *text : alone;
    out += " |";
    appendPrintable(out, bytes, stream);
    if ((!text || textEnds) && stream.pending())
        out += '.'; // a lead byte whose trail no line brings
    if (textEnds)
        stream.reset();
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
