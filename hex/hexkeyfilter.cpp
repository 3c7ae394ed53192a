/*
 * Turns a key press into an edit at the end of the box, wherever the caret was, and clears the key
 * so that the box does not insert it too.
 */
#include "hex/hexkeyfilter.h"

#include "text/textcontrol.h"

#include <QString>

namespace {

void appendSeparatorAfterPair(TextControl &box) {
    // A remainder of 2 means an unseparated pair: "D7" has length 2, "D7:E" has 4.
    if (box.textLength() % 3 == 2)
        box.setSelText(QStringLiteral(":"));
}

void appendDigit(TextControl &box, char16_t digit) {
    box.setSelStart(box.textLength());
    // Backspace can remove a separator; typing E after "D7" then gives "D7:E", not "D7E".
    appendSeparatorAfterPair(box);
    box.setSelStart(box.textLength());
    box.setSelText(QString(QChar(digit)));
    box.setSelStart(box.textLength());
    appendSeparatorAfterPair(box);
}

} // namespace

bool hexkeyfilterpasses(int16_t key) {
    return key == 8;
}

void hexkeyfilter(int16_t &key, TextControl &box) {
    const int code = key;
    if (hexkeyfilterpasses(key))
        return;
    const bool digit = code >= 48 && code <= 57;
    const bool upper = code >= 65 && code <= 70;
    const bool lower = code >= 97 && code <= 102;
    // Every other code, those outside 0 to 126 and input method text included, is swallowed.
    key = 0;
    if (!digit && !upper && !lower)
        return;
    appendDigit(box, static_cast<char16_t>(lower ? code - 32 : code));
}
