#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdint>

// The system's ANSI code page: 936 (GBK), as on the Simplified Chinese systems the tool is made
// for. A character without a code becomes "?" (0x3F), as the platform's own conversion does.
namespace codepage {

QByteArray toAnsi(const QString &text);

// The key code of one typed character: ASCII as is, a double-byte character as its code page
// value taken as a signed 16-bit number, "?" for a character without a code.
int16_t keyCode(char32_t ch);

// The inverse of keyCode, for a key code a handler put in place of the typed one.
QString fromKeyCode(int16_t code);

// Turns received bytes into text and keeps an unfinished double-byte character between calls,
// so a character whose two bytes arrive in separate reads is shown once. Bytes with no character
// show as U+FFFD.
class Decoder {
public:
    Decoder();
    QString decode(const QByteArray &bytes);
    void reset();

private:
    QStringDecoder m_decoder;
};

} // namespace codepage
