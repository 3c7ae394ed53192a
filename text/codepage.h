#pragma once

#include <QByteArray>
#include <QString>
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
// so a character whose two bytes arrive in separate reads is shown once. A byte that starts no
// character, or a lead byte whose trail byte does not fit it, shows as U+FFFD; nothing is
// dropped. The result is the code page's own conversion, fed one byte at a time or all at once.
class Decoder {
public:
    QString decode(const QByteArray &bytes);
    // Appends what `byte` completes to `out`; returns the number of characters appended.
    int feed(uint8_t byte, QString &out);
    void reset() { m_lead = 0; }
    bool pending() const { return m_lead != 0; }
    // The first byte of the character that waits for its second.
    uint8_t lead() const { return m_lead; }

private:
    uint8_t m_lead = 0;
};

} // namespace codepage
