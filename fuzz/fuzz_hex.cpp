// Fuzzes the hex routines: parsehex against a reference written straight from the reading rules,
// the hextext round trip, and hexkeyfilter on a text buffer over typed key sequences.

#include "fuzzscript.h"
#include "hex/hexkeyfilter.h"
#include "hex/hextext.h"
#include "hex/parsehex.h"
#include "text/textcontrol.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString()) {
    fuzzFail("fuzz_hex", what, detail);
}

QString show(const QString &text) {
    QString out;
    for (QChar ch : text)
        out += ch.unicode() >= 0x20 && ch.unicode() < 0x7F
                   ? QString(ch)
                   : QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
    return u'"' + out + u'"';
}

using Input = ScriptReader;

// --- parsehex, from the rules alone -------------------------------------------------------------

int digitValue(QChar ch) {
    // Only 0-9 and uppercase A-F have a value: 'A' gives 10, while 'a', like any other character,
    // counts as 0.
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 0;
}

// The number of groups comes from the untrimmed length, the digits from the trimmed text. "12:"
// followed by three spaces has six characters and so two groups, but trimming leaves nothing for
// the second, and the result is the single byte 0x12. The third character of a group is not looked
// at.
QByteArray referenceParse(const QString &text) {
    const qsizetype groups = text.size() / 3;
    QString trimmed = text;
    while (!trimmed.isEmpty() && trimmed.front() == u' ')
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && trimmed.back() == u' ')
        trimmed.chop(1);
    QByteArray bytes;
    for (qsizetype i = 0; i < groups; ++i) {
        const qsizetype high = 3 * i;
        const qsizetype low = 3 * i + 1;
        if (high >= trimmed.size() || low >= trimmed.size())
            break;
        bytes.append(static_cast<char>(digitValue(trimmed[high]) * 16 + digitValue(trimmed[low])));
    }
    return bytes;
}

// Characters that matter to the reader are common; 0xFF brings any UTF-16 unit.
QString textFrom(Input &in, int length) {
    // A byte from 0x80 to 0xFE picks from this table and one below 0x80 stands for itself. kCommon
    // leaves out the literal's terminating null.
    static const char16_t common[] = u" :0123456789ABCDEFabcdefG-\t\u4E2D\uFF12\u00E9";
    constexpr int kCommon = sizeof(common) / sizeof(common[0]) - 1;
    QString text;
    for (int i = 0; i < length && !in.atEnd(); ++i) {
        const uint8_t b = in.next();
        if (b == 0xFF)
            text += QChar(static_cast<char16_t>(in.next() << 8 | in.next()));
        else if (b >= 0x80)
            text += QChar(common[(b - 0x80) % kCommon]);
        else
            text += QChar(b);
    }
    return text;
}

void checkParse(const QString &text) {
    // parsehex leaves its result in the shared hexbuf. Filling that with four FF bytes first makes
    // leftovers from an earlier parse show up as a difference.
    parsehex(QStringLiteral("FF:FF:FF:FF:"));
    parsehex(text);
    const QByteArray expected = referenceParse(text);
    CHECK(hexbuf == expected, "parsehex differs from the reading rules",
          show(text) + QStringLiteral(" gave ") + QString::fromLatin1(hexbuf.toHex(' ')) +
              QStringLiteral(", rules give ") + QString::fromLatin1(expected.toHex(' ')));
}

// --- hextext
// --------------------------------------------------------------------------------------

void checkRoundTrip(Input &in) {
    const int count = in.next() % 64;
    // The separator can be any code from 0 to 0x7E, even a digit, because the reader is expected
    // to go by position and not by what stands between the groups.
    const QChar separator = QChar(static_cast<char16_t>(in.next() % 0x7F));
    QByteArray bytes;
    QString text;
    for (int i = 0; i < count && !in.atEnd(); ++i) {
        const uint8_t b = in.next();
        const QString digits = hextext(b);
        CHECK(digits.size() == 2, "hextext is not two characters");
        CHECK(digits == QString::number(b, 16).rightJustified(2, u'0').toUpper(),
              "hextext is not the byte's uppercase digits", digits);
        bytes.append(static_cast<char>(b));
        text += digits;
        text += separator;
    }
    // Byte 0x0A with a space as separator makes "0A ", three characters and so one group; trimming
    // leaves "0A", which still reads as 10.
    parsehex(text);
    // A space separator is trimmed off the end, and the last group's low digit stays readable.
    CHECK(hexbuf == bytes, "hex text does not read back to its bytes",
          show(text) + QStringLiteral(" gave ") + QString::fromLatin1(hexbuf.toHex(' ')));
}

// --- hexkeyfilter --------------------------------------------------------------------------------

bool swallowedRange(int key) {
    // The gaps between these ranges are backspace (8) and the hex digits in both cases. Negative
    // codes and those from 127 up lie outside them as well.
    return (key >= 0 && key <= 7) || (key >= 9 && key <= 47) || (key >= 58 && key <= 64) ||
           (key >= 71 && key <= 96) || (key >= 103 && key <= 126);
}

bool digitKey(int key) {
    return (key >= 48 && key <= 57) || (key >= 65 && key <= 70) || (key >= 97 && key <= 102);
}

// Places colons by length alone. "1" plus key 98 ('b') becomes "1B:", the colon following the
// completed pair; "1B", whose colon was deleted, plus '2' becomes "1B:2", the colon being put in
// first.
QString referenceAppend(QString text, int key) {
    if (text.size() % 3 == 2)
        text += u':';
    text += QChar(static_cast<char16_t>(key >= 97 ? key - 32 : key));
    if (text.size() % 3 == 2)
        text += u':';
    return text;
}

bool wellFormed(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const bool hexDigit = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F');
        if (i % 3 == 2 ? ch != u':' : !hexDigit)
            return false;
    }
    // A completed pair gets its colon at once, so "1" and "12:" are well-formed but "12" is not.
    return text.size() % 3 != 2;
}

// One key through the filter, then through the box as the toolkit would handle a key left in place.
void typeKey(TextBuffer &box, int16_t key, bool boxHandlesKey) {
    // hexkeyfilter changes the key by reference: 0 means it has dealt with the key, and an
    // unchanged code leaves the key to the box. The text before and after is compared with the
    // rule for the key's class, and only then is a key left over applied to the box.
    const QString before = box.Text();
    int16_t out = key;
    hexkeyfilter(out, box);
    const QString after = box.Text();
    const QString where = show(before) + QStringLiteral(" key %1 -> ").arg(key) + show(after);
    CHECK(out == 0 || out == key, "the filter set the key to another code", where);
    // A digit adds itself and at most one colon, since a colon put in front leaves a pair that is
    // not yet complete.
    CHECK(after.size() - before.size() >= 0 && after.size() - before.size() <= 2,
          "the filter changed the length by more than 2", where);
    if (key == 8) {
        CHECK(out == 8 && after == before, "backspace was not let through untouched", where);
    } else if (swallowedRange(key)) {
        CHECK(out == 0 && after == before, "a non-hex key was not swallowed", where);
    } else if (digitKey(key)) {
        CHECK(out == 0, "a digit key was left to the box", where);
        CHECK(after == referenceAppend(before, key), "the digit was not appended as the rules say",
              where);
        CHECK(box.SelStart() == after.size() && box.SelLength() == 0,
              "the caret is not at the end after a digit", where);
    } else {
        CHECK(after == before, "a key outside the printable range changed the box", where);
    }
    if (!boxHandlesKey || out == 0)
        return;
    if (out == 8) {
        // Backspace without a selection takes the character before the caret; with one it removes
        // just the selection. At the start of the box it removes nothing.
        if (box.SelLength() == 0 && box.SelStart() > 0)
            box.select(box.SelStart() - 1, 1);
        box.setSelText(QString());
    } else {
        box.setSelText(QChar(static_cast<char16_t>(out)));
    }
}

int16_t keyFrom(Input &in) {
    // Bytes from 0x80 to 0xBF give hex digits, which makes real typing frequent. Those from 0xC0
    // up draw a full 16-bit code, which may be negative.
    const uint8_t b = in.next();
    if (b < 0x80)
        return static_cast<int16_t>(b);
    if (b < 0xC0)
        return static_cast<int16_t>("0123456789ABCDEFabcdef"[(b - 0x80) % 22]);
    return static_cast<int16_t>(in.next() << 8 | in.next());
}

// Typed from an empty box without backspace: the text stays in the form the reader expects.
void checkTyping(Input &in) {
    TextBuffer box;
    const int count = 1 + in.next() % 64;
    for (int i = 0; i < count && !in.atEnd(); ++i) {
        int16_t key = keyFrom(in);
        // Backspace could remove a colon and leave "12", which wellFormed rejects, so it is left
        // to checkEditing.
        if (key == 8)
            continue;
        typeKey(box, key, true);
        CHECK(wellFormed(box.Text()), "typed hex text is not well-formed", show(box.Text()));
    }
    parsehex(box.Text());
    // A lone last digit is not read: "12:3" has four characters, 4 / 3 = 1, and gives one byte.
    CHECK(hexbuf.size() == box.Text().size() / 3, "typed text does not read back whole");
}

// Backspace, a moved caret, selections and text from elsewhere: the filter still works from the
// length alone.
void checkEditing(Input &in) {
    // The box starts with arbitrary text, so wellFormed is not asked for here; the checks in
    // typeKey must hold whatever the box contains.
    TextBuffer box;
    box.setText(textFrom(in, in.next() % 16));
    const int count = 1 + in.next() % 64;
    for (int i = 0; i < count && !in.atEnd(); ++i) {
        const uint8_t op = in.next();
        if (op < 0xE0) {
            typeKey(box, keyFrom(in), true);
        } else if (op < 0xF0) {
            // The start may equal the text length, which puts the caret after the last character.
            const int start = in.next() % (box.textLength() + 1);
            box.select(start, in.next() % 4);
        } else {
            // Delete: no character code, the box removes what follows the caret.
            if (box.SelLength() == 0)
                box.select(box.SelStart(), 1);
            box.setSelText(QString());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    // The first input byte chooses the routine under test, and the rest of the input is its
    // script.
    switch (in.next() % 4) {
    case 0:
        checkParse(textFrom(in, 96));
        break;
    case 1:
        checkRoundTrip(in);
        break;
    case 2:
        checkTyping(in);
        break;
    default:
        checkEditing(in);
        break;
    }
    return 0;
}
