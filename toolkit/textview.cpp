/*
 * Holds a plain text as a deque of paragraphs and turns character positions into visual lines and
 * pixels, and back. Each paragraph counts as one line until layoutOf() shapes it and corrects
 * m_totalLines, so the scroll range starts as an estimate and grows more exact as paragraphs are
 * measured. The vertical scroll bar counts lines, the horizontal one pixels. Code that changes the
 * text, width, font or wrapping therefore settles the paragraphs and counts first, then calls
 * updateScrollRange(), and last asks for drawing through changed() or redrawAll(). Selection
 * changes that count as the user's also emit selectionChanged(), while setSelection() does not.
 */
#include "toolkit/textview.h"

#include "toolkit/cachedscrollbar.h"
#include "toolkit/textviewaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

TextView::TextView(QWidget *parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    verticalScrollBar()->setSingleStep(1);
    setFont(shownFont(font()));
    // Comes after setFont(), which can already run changeEvent() and there forgetLayouts() on a
    // still empty deque, leaving m_totalLines at 0. From here on there is one empty paragraph and
    // one line.
    reset();
    TextViewAccessible::install();
}

TextView::~TextView() = default;

QFont TextView::shownFont(QFont font) {
    // Glyphs on whole pixels: the glyph cache then keeps one image per character instead of one
    // per character and fraction of a pixel, which random double-byte text fills for minutes
    // on end.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void TextView::setWrapping(bool wrap) {
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setValue(0);
    // Must come before the new scroll range, which is computed from the m_totalLines and m_widest
    // that this call resets.
    forgetLayouts();
    updateScrollRange();
    redrawAll();
}

int TextView::xOffset() const {
    return m_wrap ? 0 : horizontalScrollBar()->value();
}

void TextView::reset() {
    m_paragraphs.clear();
    m_paragraphs.push_back(paragraphOf(QString()));
    m_length = 0;
    m_totalLines = 1;
}

TextView::Paragraph TextView::paragraphOf(QString text) {
    return Paragraph{std::move(text), nullptr, 1, m_nextId++};
}

// Call this after every change to a paragraph's text. The total falls back by the lines beyond the
// first: with 10 lines in all and 3 in this paragraph, it becomes 8. The new id keeps rows drawn
// from the old text from matching the new one.
void TextView::renewed(Paragraph &paragraph) {
    paragraph.layout.reset();
    m_totalLines -= paragraph.lines - 1;
    paragraph.lines = 1;
    paragraph.id = m_nextId++;
}

QString TextView::text() const {
    QString all;
    all.reserve(m_length);
    for (const Paragraph &paragraph : m_paragraphs) {
        if (&paragraph != &m_paragraphs.front())
            all += u'\n';
        all += paragraph.text;
    }
    return all;
}

QString TextView::textRange(int start, int end) const {
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, start, m_length);
    QString range;
    range.reserve(end - start);
    int at = 0; // position of the paragraph's first character
    for (const Paragraph &paragraph : m_paragraphs) {
        const int size = static_cast<int>(paragraph.text.size());
        if (at >= end)
            break;
        // The comparison includes equality so that a range starting right at a paragraph's end
        // still picks up the break. For "abc\nde" from 2 to 5, the first paragraph gives "c" and
        // the break, the second gives "d".
        if (at + size >= start) {
            const int from = std::max(start, at) - at;
            const int to = std::min(end, at + size) - at;
            range += QStringView(paragraph.text).sliced(from, to - from);
            if (at + size < end && &paragraph != &m_paragraphs.back())
                range += u'\n';
        }
        at += size + 1;
    }
    return range;
}

int TextView::headLength(int count) const {
    count = std::clamp(count, 0, paragraphCount());
    int length = 0;
    for (int i = 0; i < count; ++i)
        length += static_cast<int>(m_paragraphs[size_t(i)].text.size()) + 1;
    // The loop adds a break behind the last paragraph too, which has none. For "abc\nde" and a
    // count of 2 the sum is 4 + 3 = 7, cut here to the real length 6.
    return std::min(length, m_length);
}

void TextView::setText(const QString &text) {
    // Assistive technology hears of the change as the screen sees it: when the owner shows it.
    const bool tell = QAccessible::isActive();
    // Taken before the paragraphs are cleared, and only when someone listens, because joining the
    // whole text costs a full copy.
    const QString before = tell ? this->text() : QString();
    m_paragraphs.clear();
    for (QStringView piece : QStringView(text).split(u'\n'))
        m_paragraphs.push_back(paragraphOf(piece.toString()));
    m_length = static_cast<int>(text.size());
    // One line for each paragraph, matching the count paragraphOf() gives it; layoutOf() later
    // adds only the difference.
    m_totalLines = static_cast<int>(m_paragraphs.size());
    m_anchor = std::min(m_anchor, m_length);
    m_position = std::min(m_position, m_length);
    updateScrollRange();
    changed();
    if (tell) {
        QAccessibleTextUpdateEvent event(this, 0, TextViewAccessible::readable(before),
                                         TextViewAccessible::readable(text));
        QAccessible::updateAccessibility(&event);
    }
    emit shownTextChanged();
}

void TextView::dropHeadAndAppend(int count, QStringView tail) {
    count = std::clamp(count, 0, m_length);
    if (QAccessible::isActive() && count > 0) {
        // Announced before anything is cut, since textRange() must still find the characters that
        // are about to go.
        QAccessibleTextRemoveEvent event(this, 0,
                                         TextViewAccessible::readable(textRange(0, count)));
        QAccessible::updateAccessibility(&event);
    }
    for (int left = count; left > 0;) {
        Paragraph &first = m_paragraphs.front();
        const int size = static_cast<int>(first.text.size());
        // Strictly greater, because removing the break takes one character more than the paragraph
        // has. With "abc\nde" and a count of 5, "abc" and its break use up 4 and the remaining 1
        // turns "de" into "e"; a count of 3 leaves an empty first paragraph. As count is at most
        // m_length, the last paragraph is never popped.
        if (left > size) { // the paragraph and the break behind it go
            m_totalLines -= first.lines;
            m_paragraphs.pop_front();
            left -= size + 1;
        } else {
            first.text.remove(0, left);
            renewed(first);
            left = 0;
        }
    }
    m_length -= count;
    // Both ends move with the text they stood in; an end inside the part cut away lands at 0.
    m_anchor = std::max(0, m_anchor - count);
    m_position = std::max(0, m_position - count);

    const QList<QStringView> pieces = tail.split(u'\n');
    // The first piece continues the last paragraph: "x\ny" behind "abc" gives "abcx" and "y". An
    // empty tail still splits into one empty piece, so front() is valid. If the tail begins with a
    // break, the last paragraph is untouched and keeps its layout.
    if (!pieces.front().isEmpty()) {
        Paragraph &last = m_paragraphs.back();
        last.text += pieces.front();
        renewed(last);
    }
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        m_paragraphs.push_back(paragraphOf(pieces[i].toString()));
        ++m_totalLines;
    }
    m_length += static_cast<int>(tail.size());
    updateScrollRange();
    changed();
    if (QAccessible::isActive() && !tail.isEmpty()) {
        QAccessibleTextInsertEvent event(this, m_length - static_cast<int>(tail.size()),
                                         TextViewAccessible::readable(tail.toString()));
        QAccessible::updateAccessibility(&event);
    }
    emit shownTextChanged();
}

int TextView::lineHeight() const {
    return std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

int TextView::textWidth() const {
    return std::max(1, viewport()->width() - 2 * kMargin);
}

int TextView::pageLines() const {
    // Rounded down to whole lines, but at least 1 even in a tiny viewport, so that scrolling to a
    // line below the view can always put that line inside it.
    return std::max(1, (viewport()->height() - kMargin) / lineHeight());
}

// The one place where a paragraph's line count becomes real. It can change m_totalLines and
// m_widest, so a caller that scrolls afterwards has to call updateScrollRange() first.
QTextLayout &TextView::layoutOf(Paragraph &paragraph) {
    if (paragraph.layout)
        return *paragraph.layout;
    paragraph.layout = std::make_unique<QTextLayout>(paragraph.text, font());
    QTextLayout &layout = *paragraph.layout;
    QTextOption option;
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const int height = lineHeight();
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth());
        line.setPosition(QPointF(0, lines * height));
        if (!m_wrap)
            m_widest = std::max(m_widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
        ++lines;
    }
    layout.endLayout();
    lines = std::max(1, lines);
    // Replaces the count assumed so far instead of adding to it: a paragraph counted as 1 that
    // breaks into 4 lines raises the total by 3.
    m_totalLines += lines - paragraph.lines;
    paragraph.lines = lines;
    ++m_layoutsMade;
    return layout;
}

void TextView::forgetLayouts() {
    for (Paragraph &paragraph : m_paragraphs) {
        paragraph.layout.reset();
        paragraph.lines = 1;
    }
    m_totalLines = static_cast<int>(m_paragraphs.size());
    m_widest = 0;
    // The paragraphs keep their ids here although their lines may now break elsewhere, so
    // comparing ids and line numbers alone would take outdated rows for current ones.
    m_drawnKnown = false;
}

TextView::Place TextView::placeOf(int position) const {
    int start = 0;
    const int last = static_cast<int>(m_paragraphs.size()) - 1;
    for (int i = 0; i < last; ++i) {
        const int size = static_cast<int>(m_paragraphs[i].text.size());
        // The position right behind a paragraph's last character still belongs to it. In "abc\nde"
        // position 3 is the end of the first paragraph and 4 the start of the second. The last
        // paragraph takes whatever is left.
        if (position <= start + size)
            return {i, start};
        start += size + 1;
    }
    return {last, start};
}

int TextView::firstLineOf(int paragraph) const {
    int line = 0;
    for (int i = 0; i < paragraph; ++i)
        line += m_paragraphs[i].lines;
    return line;
}

void TextView::updateScrollRange() {
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(pageLines());
    // The largest value puts the last line at the bottom: 100 lines with 20 to a page give 80. A
    // text shorter than a page gives 0.
    bar->setRange(0, std::max(0, m_totalLines - pageLines()));
    if (!m_wrap) {
        QScrollBar *across = horizontalScrollBar();
        across->setPageStep(textWidth());
        across->setSingleStep(std::max(1, lineHeight()));
        // The extra pixel leaves room for the caret, one pixel wide, behind the last character of
        // the widest line.
        across->setRange(0, std::max(0, m_widest + 1 - textWidth()));
    }
}

void TextView::scrollToEnd() {
    // Lay out from the end up until a page is full: the lines above stay as they are.
    int lines = 0;
    for (auto it = m_paragraphs.rbegin(); it != m_paragraphs.rend() && lines < pageLines(); ++it) {
        layoutOf(*it);
        lines += it->lines;
    }
    // The layouts just made may have added lines, so the maximum has to be renewed before the bar
    // is moved to it.
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QRect TextView::caretRect() {
    const QRect at = characterRect(m_position);
    return {at.left(), at.top(), 1, at.height()};
}

QRect TextView::characterRect(int position) {
    position = std::clamp(position, 0, m_length);
    const Place place = placeOf(position);
    QTextLayout &layout = layoutOf(m_paragraphs[place.paragraph]);
    const int offset = position - place.start;
    const QTextLine line = layout.lineForTextPosition(offset);
    const int lineNumber = line.isValid() ? line.lineNumber() : 0;
    const qreal x = line.isValid() ? line.cursorToX(offset) : 0;
    const int size = static_cast<int>(m_paragraphs[place.paragraph].text.size());
    // The right edge is measured only when the character lies on this line. At a paragraph's end
    // there is none, so right equals x and the width becomes 1.
    const qreal right =
        line.isValid() && offset < size && offset + 1 <= line.textStart() + line.textLength()
            ? line.cursorToX(offset + 1)
            : x;
    const int top =
        kMargin +
        (firstLineOf(place.paragraph) + lineNumber - verticalScrollBar()->value()) * lineHeight();
    return {kMargin - xOffset() + static_cast<int>(x), top,
            std::max(1, static_cast<int>(std::ceil(right - x))), lineHeight()};
}

void TextView::ensureCaretVisible() {
    ensureVisible(m_position);
}

void TextView::ensureVisible(int position) {
    position = std::clamp(position, 0, m_length);
    const Place place = placeOf(position);
    QTextLayout &layout = layoutOf(m_paragraphs[place.paragraph]);
    const QTextLine line = layout.lineForTextPosition(position - place.start);
    const int caretLine = firstLineOf(place.paragraph) + (line.isValid() ? line.lineNumber() : 0);
    // Needed before setValue(), which limits itself to the bar's range: the layout above may have
    // added lines or a wider line that the old range does not reach.
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    if (caretLine < bar->value())
        bar->setValue(caretLine);
    else if (caretLine >= bar->value() + pageLines())
        bar->setValue(caretLine - pageLines() + 1);
    if (!m_wrap && line.isValid()) {
        QScrollBar *across = horizontalScrollBar();
        const int x = static_cast<int>(line.cursorToX(position - place.start));
        if (x < across->value())
            across->setValue(x);
        else if (x >= across->value() + textWidth())
            across->setValue(x - textWidth() + 1);
    }
}

void TextView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // Without wrapping the line breaks do not depend on the width, so the layouts stay usable.
    if (m_wrap)
        forgetLayouts(); // the lines break elsewhere
    updateScrollRange();
    redrawAll();
}

void TextView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    // The font is replaced by its whole-pixel form first. That setFont() brings a second
    // FontChange, in which the fonts agree, and the work below is done then.
    if (event->type() == QEvent::FontChange && font() != shownFont(font())) {
        setFont(shownFont(font()));
        return;
    }
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollRange();
        redrawAll();
    }
}

void TextView::scrollContentsBy(int dx, int dy) {
    (void)dy; // the rows in view are compared with what is drawn, wherever they come from
    // A row records its paragraph and line but no sideways offset, so a horizontal move would go
    // unnoticed in the comparison.
    if (dx != 0)
        redrawAll();
    else
        changed();
}

int TextView::positionAt(QPoint point) {
    const int wanted = verticalScrollBar()->value() +
                       static_cast<int>(std::floor(double(point.y() - kMargin) / lineHeight()));
    return positionOnLine(wanted, point.x() - kMargin + xOffset());
}

int TextView::positionOnLine(int wanted, qreal x) {
    if (wanted < 0)
        return 0;
    int first = 0;
    int start = 0;
    for (Paragraph &paragraph : m_paragraphs) {
        if (first + paragraph.lines > wanted) {
            QTextLayout &layout = layoutOf(paragraph);
            const QTextLine textLine =
                layout.lineAt(std::min(wanted - first, layout.lineCount() - 1));
            return textLine.isValid() ? start + textLine.xToCursor(x) : start;
        }
        first += paragraph.lines;
        start += static_cast<int>(paragraph.text.size()) + 1;
    }
    return m_length;
}

QString TextView::shownSelection() const {
    return text().mid(std::min(m_anchor, m_position), std::abs(m_position - m_anchor));
}

void TextView::setSelection(int anchor, int position) {
    anchor = std::clamp(anchor, 0, m_length);
    position = std::clamp(position, 0, m_length);
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    changed();
    notifySelection();
}

void TextView::selectFromOutside(int anchor, int position) {
    m_anchor = std::clamp(anchor, 0, m_length);
    moveCaret(position, true);
}

void TextView::notifySelection() {
    if (!QAccessible::isActive())
        return;
    // Reported as start and end in ascending order; the caret is set separately because it may be
    // at either end.
    QAccessibleTextSelectionEvent selection(this, std::min(m_anchor, m_position),
                                            std::max(m_anchor, m_position));
    selection.setCursorPosition(m_position);
    QAccessible::updateAccessibility(&selection);
}

void TextView::userSelectionChanged() {
    restartBlink();
    changed();
    notifySelection();
    emit selectionChanged();
}

void TextView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool TextView::eventFilter(QObject *watched, QEvent *event) {
    // Back from minimised: paint, and so catch up, even where the platform sends no expose.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange &&
        !m_watchedWindow->isMinimized())
        redrawAll();
    // Before the window paints: what is drawn is brought up to date by scrolling it.
    if (watched == m_watchedWindow && event->type() == QEvent::UpdateRequest && m_stale)
        syncDrawn();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TextView::restartBlink() {
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void TextView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    changed();
}

void TextView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    changed();
}

void TextView::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    changed();
}
