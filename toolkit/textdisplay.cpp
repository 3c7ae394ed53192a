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
    for (qsizetype j = count - 1; j >= 0; --j) {
        if (isLineBreak(model[j]) && !isPairedCr(model, j)) {
            after.lineStart = origin + j + 1;
            break;
        }
    }
    after.origin = origin + count;
    return after;
}

TextDisplay::TextDisplay(const QString &model, const DisplayLayout &layout) {
    m_text.reserve(model.size() + (layout.width > 0 ? model.size() / layout.width + 1 : 0));
    m_displayOf.resize(model.size() + 1);
    qint64 lineStart = layout.lineStart;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const QChar ch = model[i];
        if (isPairedCr(model, i)) {
            m_displayOf[i] = static_cast<int>(m_text.size());
            continue;
        }
        const qint64 place = layout.origin + i;
        const bool lineBreak = isLineBreak(ch);
        if (layout.width > 0 && !lineBreak && i > 0 && place > lineStart &&
            (place - lineStart) % layout.width == 0)
            m_text += u'\n';
        m_displayOf[i] = static_cast<int>(m_text.size());
        m_text += lineBreak ? QChar(u'\n') : ch;
        if (lineBreak)
            lineStart = place + 1;
    }
    m_displayOf[model.size()] = static_cast<int>(m_text.size());
}

int TextDisplay::toDisplay(int modelPosition) const {
    const auto last = static_cast<int>(m_displayOf.size()) - 1;
    return m_displayOf[std::clamp(modelPosition, 0, last)];
}

int TextDisplay::toModel(int displayPosition) const {
    const auto it = std::lower_bound(m_displayOf.begin(), m_displayOf.end(), displayPosition);
    if (it == m_displayOf.end())
        return static_cast<int>(m_displayOf.size()) - 1;
    return static_cast<int>(it - m_displayOf.begin());
}
