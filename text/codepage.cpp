/*
 * Converts text to and from code page bytes: whole strings and key codes through Qt's converters,
 * received bytes through a table of double-byte pairs. Decoder::feed is a small state machine that
 * parks a lead byte in m_lead and resolves it with the next byte through the table, which all
 * decoders share. A table row is decoded once, on first use.
 */
#include "text/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace codepage {
namespace {

constexpr const char *kName = "windows-936";

} // namespace

QByteArray toAnsi(const QString &text) {
    QStringEncoder encoder(kName);
    return encoder.encode(text);
}

// U+4E2D encodes to D6 D0, so its code is 0xD6D0, which as a signed 16-bit number is -10544.
int16_t keyCode(char32_t ch) {
    if (ch < 0x80)
        return static_cast<int16_t>(ch);
    const QByteArray bytes = toAnsi(QString::fromUcs4(&ch, 1));
    // Going through uint8_t stops sign extension: 0x80 gives 128, not -128.
    if (bytes.size() == 1)
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[0]));
    if (bytes.size() == 2)
        return static_cast<int16_t>((static_cast<uint8_t>(bytes[0]) << 8) |
                                    static_cast<uint8_t>(bytes[1]));
    return '?';
}

QString fromKeyCode(int16_t code) {
    // Undoes the sign: -10544 becomes 0xD6D0 again, which splits into D6 and D0.
    const auto value = static_cast<uint16_t>(code);
    QByteArray bytes;
    if (value > 0xFF)
        bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
    QStringDecoder decoder(kName);
    return decoder.decode(bytes);
}

namespace {

constexpr char16_t kInvalid = 0;
constexpr int kFirstLead = 0x81;
constexpr int kLeads = 0xFE - kFirstLead + 1;
constexpr int kFirstTrail = 0x40;
constexpr int kTrails = 0xFE - kFirstTrail + 1;

// The characters of the double-byte codes, one row per lead byte, filled from the code page's
// own conversion the first time a row is needed.
struct PairTable {
    std::array<std::array<char16_t, kTrails>, kLeads> chars{};
    std::array<bool, kLeads> filled{};

    // `lead` must lie in 0x81..0xFE, since it indexes a row directly; feed parks no other value.
    // D6 D0 reads row 85, column 144.
    char16_t lookup(uint8_t lead, uint8_t trail) {
        if (trail < kFirstTrail || trail > 0xFE || trail == 0x7F)
            return kInvalid;
        const int row = lead - kFirstLead;
        if (!filled[row])
            fill(row);
        return chars[row][trail - kFirstTrail];
    }

    void fill(int row) {
        QStringDecoder decoder(kName);
        for (int t = 0; t < kTrails; ++t) {
            const char pair[2] = {static_cast<char>(kFirstLead + row),
                                  static_cast<char>(kFirstTrail + t)};
            // Keeps a pair that ends incomplete from affecting the next one.
            decoder.resetState();
            const QString text = decoder.decode(QByteArrayView(pair, 2));
            const bool one = text.size() == 1 && text[0] != QChar::ReplacementCharacter;
            chars[row][t] = one ? text[0].unicode() : kInvalid;
        }
        filled[row] = true;
    }
};

PairTable &pairTable() {
    static PairTable table;
    return table;
}

} // namespace

QString Decoder::decode(const QByteArray &bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        feed(static_cast<uint8_t>(byte), text);
    return text;
}

int Decoder::feed(uint8_t byte, QString &out) {
    int appended = 0;
    if (m_lead != 0) {
        const uint8_t lead = m_lead;
        // Cleared before the lookup, so that a byte that does not fit can itself become the next
        // lead below. D6 followed by 31 appends U+FFFD and "1" and returns 2.
        m_lead = 0;
        if (const char16_t ch = pairTable().lookup(lead, byte); ch != kInvalid) {
            out += QChar(ch);
            return 1;
        }
        // The lead byte stands alone; the byte after it starts afresh, as the code page reads it.
        out += QChar(QChar::ReplacementCharacter);
        appended = 1;
    }
    if (byte < 0x80) {
        out += QChar(byte);
        return appended + 1;
    }
    if (byte == 0x80) {
        out += QChar(0x20AC);
        return appended + 1;
    }
    if (byte == 0xFF) {
        // The code page maps it into the private use area, where no font draws it.
        out += QChar(QChar::ReplacementCharacter);
        return appended + 1;
    }
    m_lead = byte;
    return appended;
}

} // namespace codepage
