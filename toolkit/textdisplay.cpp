/*
 * Turns model text into display text and maps positions between the two. Places are counted from
 * an origin that grows with each head cut, so the breaks within a long line stay at the same
 * characters. The constructor records where the two texts differ, and both mappings work from
 * those ascending lists.
 */
#include "toolkit/textdisplay.h"

#include <algorithm>

namespace {

bool isPairedCr(const QString &text, qsizetype i) {
    return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
}

bool isLineBreak(QChar ch) {
    return ch == u'\r' || ch == u'\n';
}

} // namespace

DisplayLayout DisplayLayout::afterHeadCut(const QString &model, qsizetype count) const {
    DisplayLayout after = *this;
    count = std::clamp<qsizetype>(count, 0, model.size());
    // Looks backwards for the last line break cut away. A CR whose LF remains does not count,
    // since that LF still ends the line.
    for (qsizetype j = count - 1; j >= 0; --j) {
        if (isLineBreak(model[j]) && !isPairedCr(model, j)) {
            after.lineStart = origin + j + 1;
            break;
        }
    }
    after.origin = origin + count;
    // Nothing is left of the last line: what comes next begins a line of its own.
    if (count == model.size())
        after.lineStart = after.origin;
    return after;
}

TextDisplay::TextDisplay(const QString &model, const DisplayLayout &layout)
    : m_modelLength(static_cast<int>(model.size())) {
    m_text.reserve(model.size() + (layout.width > 0 ? model.size() / layout.width + 1 : 0));
    qint64 lineStart = layout.lineStart;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const QChar ch = model[i];
        if (isPairedCr(model, i)) {
            m_pairedCrs.push_back(static_cast<int>(i));
            continue;
        }
        const qint64 place = layout.origin + i;
        const bool lineBreak = isLineBreak(ch);
        // With width 3, "abcdefg" shows as "abc", "def", "g". After a cut of 2 the origin is 2, so
        // "cdefg" shows as "c", "def", "g".
        if (layout.width > 0 && !lineBreak && i > 0 && place > lineStart &&
            (place - lineStart) % layout.width == 0) {
            m_text += u'\n';
            m_breaksBefore.push_back(static_cast<int>(i));
        }
        m_text += lineBreak ? QChar(u'\n') : ch;
        if (lineBreak)
            lineStart = place + 1;
    }
}

int TextDisplay::toDisplay(int modelPosition) const {
    // Each paired CR before the position shows as nothing, each break up to it as one more.
    const int position = std::clamp(modelPosition, 0, m_modelLength);
    // In "ab\r\ncd" the CR at 2 and the LF at 3 both map to 2, and "c" at 4 maps to 3.
    const auto crs = std::lower_bound(m_pairedCrs.begin(), m_pairedCrs.end(), position);
    const auto breaks = std::upper_bound(m_breaksBefore.begin(), m_breaksBefore.end(), position);
    return position - static_cast<int>(crs - m_pairedCrs.begin()) +
           static_cast<int>(breaks - m_breaksBefore.begin());
}

int TextDisplay::toModel(int displayPosition) const {
    // The first model position that shows at or behind the display position.
    int low = 0;
    int high = m_modelLength;
    // Binary search works because toDisplay never decreases as the model position grows.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (toDisplay(middle) >= displayPosition)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
