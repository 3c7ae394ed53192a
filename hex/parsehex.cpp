/*
 * Decodes hex text into the shared hexbuf, collecting the bytes in a local array and assigning
 * them in one step at the end.
 */
#include "hex/parsehex.h"

#include "hex/hexvalue.h"

QByteArray hexbuf;

namespace {

// The single-byte code page code of a character; a character that has none (a Chinese
// character) is no digit.
uint8_t codeOf(QChar ch) {
    // The 0 returned here is no digit's code, so hexvalue counts it as 0.
    return ch.unicode() < 0x80 ? static_cast<uint8_t>(ch.unicode()) : 0;
}

qsizetype trimmedStart(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ')
        ++start;
    return start;
}

qsizetype trimmedEnd(const QString &text, qsizetype start) {
    qsizetype end = text.size();
    while (end > start && text[end - 1] == u' ')
        --end;
    return end;
}

} // namespace

void parsehex(const QString &text) {
    // An unfinished last group is not counted: "D7:EF" has 5 characters, so only D7 is read.
    const qsizetype groups = text.size() / 3;
    const qsizetype start = trimmedStart(text);
    const qsizetype end = trimmedEnd(text, start);
    QByteArray bytes;
    bytes.reserve(groups);
    for (qsizetype i = 0; i < groups; ++i) {
        const qsizetype high = start + 3 * i;
        // Leading spaces can raise the count: three spaces and "D7:" make two groups, but the
        // second would start at 6, the end.
        if (high + 1 >= end)
            break;
        bytes.append(static_cast<char>(hexvalue(codeOf(text[high])) * 16 +
                                       hexvalue(codeOf(text[high + 1]))));
    }
    hexbuf = bytes;
}
