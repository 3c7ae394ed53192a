/*
 * Keeps a text with its caret and selection as plain numbers, clamped where they are set so that
 * an insertion replaces a range inside the text.
 */
#include "text/textcontrol.h"

#include <algorithm>

void TextBuffer::setText(const QString &text) {
    m_text = text;
    m_selStart = 0;
    m_selLength = 0;
}

void TextBuffer::setSelStart(int position) {
    m_selStart = std::clamp(position, 0, textLength());
    m_selLength = 0;
}

void TextBuffer::setSelText(const QString &text) {
    m_text.replace(m_selStart, m_selLength, text);
    m_selStart += static_cast<int>(text.size());
    m_selLength = 0;
}

void TextBuffer::select(int start, int length) {
    m_selStart = std::clamp(start, 0, textLength());
    // Clamped to what is left behind the start: in a text of 5 characters, select(3, 10) selects
    // 2.
    m_selLength = std::clamp(length, 0, textLength() - m_selStart);
}

bool TextBuffer::splitsLineBreak(int position) const {
    return position > 0 && position < m_text.size() && m_text[position - 1] == u'\r' &&
           m_text[position] == u'\n';
}
