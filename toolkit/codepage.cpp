/*
 * Converts between text, code page bytes and 16-bit key codes; the free functions make a new
 * converter for each call, while Decoder holds one whose state lasts between calls.
 */
#include "toolkit/codepage.h"

#include <QStringEncoder>

namespace codepage {
namespace {

constexpr const char *kName = "windows-936";
// The code page maps the lone byte 0xFF into the private use area, where no font draws it.
constexpr char16_t kPrivateFF = 0xF8F5;

} // namespace

QByteArray toAnsi(const QString &text) {
    QStringEncoder encoder(kName);
    return encoder.encode(text);
}

int16_t keyCode(char32_t ch) {
    if (ch < 0x80)
        return static_cast<int16_t>(ch);
    const QByteArray bytes = toAnsi(QString::fromUcs4(&ch, 1));
    if (bytes.size() == 1)
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[0]));
    // First byte high, second byte low: "中" is D6 D0, so 0xD6D0, which as a signed number is
    // -10544.
    if (bytes.size() == 2)
        return static_cast<int16_t>((static_cast<uint8_t>(bytes[0]) << 8) |
                                    static_cast<uint8_t>(bytes[1]));
    return '?';
}

QString fromKeyCode(int16_t code) {
    // Unsigned, or a negative code would fail the test for a second byte: -10544 becomes 0xD6D0
    // again and gives D6 D0.
    const auto value = static_cast<uint16_t>(code);
    QByteArray bytes;
    if (value > 0xFF)
        bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
    QStringDecoder decoder(kName);
    return decoder.decode(bytes);
}

Decoder::Decoder() : m_decoder(kName) {}

QString Decoder::decode(const QByteArray &bytes) {
    QString text = m_decoder.decode(bytes);
    text.replace(QChar(kPrivateFF), QChar(QChar::ReplacementCharacter));
    return text;
}

void Decoder::reset() {
    // Drops a kept first byte, which would otherwise pair with the start of unrelated input.
    m_decoder.resetState();
}

} // namespace codepage
