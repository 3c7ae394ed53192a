/*
 * Renders a payload as uppercase hex or as characters, depending on the field's format.
 */
#include "protocol/fieldtext.h"

QString fieldtext(protocol::FieldFormat format, QByteArrayView payload) {
    QString digits = QString::fromLatin1(payload.toByteArray().toHex().toUpper());
    switch (format) {
    case protocol::FieldFormat::SplitHex:
        // Three bytes from each end: 01 02 03 04 05 06 gives "010203,040506".
        return digits.left(6) + u',' + digits.right(6);
    case protocol::FieldFormat::Hex:
        return digits;
    case protocol::FieldFormat::Chars: {
        QString chars;
        for (char byte : payload) {
            const auto code = static_cast<uint8_t>(byte);
            // A byte outside ASCII has no character of its own here.
            chars += code < 0x80 ? QChar(code) : QChar(QChar::ReplacementCharacter);
        }
        return chars;
    }
    }
    // Reached only by a format value without a case, which shows as plain hex.
    return digits;
}
