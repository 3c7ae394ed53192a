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

namespace {

constexpr int kMargin = 4; // around the text, as a text document has it

} // namespace

TextView::TextView(QWidget *parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    verticalScrollBar()->setSingleStep(1);
    setFont(shownFont(font()));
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
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

int TextView::xOffset() const {
    return m_wrap ? 0 : horizontalScrollBar()->value();
}

void TextView::reset() {
    m_paragraphs.clear();
    m_paragraphs.emplace_back();
    m_length = 0;
    m_totalLines = 1;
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
    return std::min(length, m_length);
}

void TextView::setText(const QString &text) {
    // Assistive technology hears of the change as the screen sees it: when the owner shows it.
    const bool tell = QAccessible::isActive();
    const QString before = tell ? this->text() : QString();
    m_paragraphs.clear();
    for (QStringView piece : QStringView(text).split(u'\n'))
        m_paragraphs.push_back(Paragraph{piece.toString(), nullptr, 1});
    m_length = static_cast<int>(text.size());
    m_totalLines = static_cast<int>(m_paragraphs.size());
    m_anchor = std::min(m_anchor, m_length);
    m_position = std::min(m_position, m_length);
    updateScrollRange();
    viewport()->update();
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
        QAccessibleTextRemoveEvent event(this, 0,
                                         TextViewAccessible::readable(textRange(0, count)));
        QAccessible::updateAccessibility(&event);
    }
    for (int left = count; left > 0;) {
        Paragraph &first = m_paragraphs.front();
        const int size = static_cast<int>(first.text.size());
        if (left > size) { // the paragraph and the break behind it go
            m_totalLines -= first.lines;
            m_paragraphs.pop_front();
            left -= size + 1;
        } else {
            first.text.remove(0, left);
            first.layout.reset();
            m_totalLines -= first.lines - 1;
            first.lines = 1;
            left = 0;
        }
    }
    m_length -= count;
    m_anchor = std::max(0, m_anchor - count);
    m_position = std::max(0, m_position - count);

    const QList<QStringView> pieces = tail.split(u'\n');
    if (!pieces.front().isEmpty()) {
        Paragraph &last = m_paragraphs.back();
        last.text += pieces.front();
        last.layout.reset();
        m_totalLines -= last.lines - 1;
        last.lines = 1;
    }
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        m_paragraphs.push_back(Paragraph{pieces[i].toString(), nullptr, 1});
        ++m_totalLines;
    }
    m_length += static_cast<int>(tail.size());
    updateScrollRange();
    viewport()->update();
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
    return std::max(1, (viewport()->height() - kMargin) / lineHeight());
}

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
}

TextView::Place TextView::placeOf(int position) const {
    int start = 0;
    const int last = static_cast<int>(m_paragraphs.size()) - 1;
    for (int i = 0; i < last; ++i) {
        const int size = static_cast<int>(m_paragraphs[i].text.size());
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
    bar->setRange(0, std::max(0, m_totalLines - pageLines()));
    if (!m_wrap) {
        QScrollBar *across = horizontalScrollBar();
        across->setPageStep(textWidth());
        across->setSingleStep(std::max(1, lineHeight()));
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

void TextView::paintEvent(QPaintEvent *event) {
    if (aboutToPaint)
        aboutToPaint();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int height = lineHeight();
    const int top = verticalScrollBar()->value();
    const int selStart = std::min(m_anchor, m_position);
    const int selEnd = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const bool caret = hasFocus() && m_caretShown;

    // Skip the paragraphs above the view by their line counts, laid out or not.
    int line = 0;
    int start = 0;
    size_t i = 0;
    for (; i < m_paragraphs.size(); ++i) {
        Paragraph &paragraph = m_paragraphs[i];
        if (line + paragraph.lines > top) {
            layoutOf(paragraph);
            if (line + paragraph.lines > top)
                break;
        }
        line += paragraph.lines;
        start += static_cast<int>(paragraph.text.size()) + 1;
    }
    int y = kMargin - (top - line) * height;
    for (; i < m_paragraphs.size() && y < viewport()->height(); ++i) {
        Paragraph &paragraph = m_paragraphs[i];
        QTextLayout &layout = layoutOf(paragraph);
        const int size = static_cast<int>(paragraph.text.size());
        QList<QTextLayout::FormatRange> selections;
        const int from = std::max(selStart, start) - start;
        const int to = std::min(selEnd, start + size) - start;
        if (to > from)
            selections.append({from, to - from, selected});
        const QPointF origin(kMargin - xOffset(), y);
        if (y + paragraph.lines * height > event->rect().top())
            layout.draw(&painter, origin, selections, event->rect());
        if (caret && m_position >= start && m_position <= start + size)
            layout.drawCursor(&painter, origin, m_position - start, 1);
        y += paragraph.lines * height;
        start += size + 1;
    }
    updateScrollRange();
}

void TextView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_wrap)
        forgetLayouts(); // the lines break elsewhere
    updateScrollRange();
}

void TextView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange && font() != shownFont(font())) {
        setFont(shownFont(font()));
        return;
    }
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollRange();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int dx, int dy) {
    (void)dx;
    (void)dy;
    viewport()->update();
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
    viewport()->update();
    notifySelection();
}

void TextView::selectFromOutside(int anchor, int position) {
    m_anchor = std::clamp(anchor, 0, m_length);
    moveCaret(position, true);
}

void TextView::notifySelection() {
    if (!QAccessible::isActive())
        return;
    QAccessibleTextSelectionEvent selection(this, std::min(m_anchor, m_position),
                                            std::max(m_anchor, m_position));
    selection.setCursorPosition(m_position);
    QAccessible::updateAccessibility(&selection);
}

void TextView::userSelectionChanged() {
    restartBlink();
    viewport()->update();
    notifySelection();
    emit selectionChanged();
}

void TextView::moveCaret(int position, bool keepAnchor) {
    m_position = std::clamp(position, 0, m_length);
    if (!keepAnchor)
        m_anchor = m_position;
    ensureCaretVisible();
    userSelectionChanged();
}

void TextView::selectAll() {
    m_anchor = 0;
    m_position = m_length;
    userSelectionChanged();
}

void TextView::copy() {
    if (!hasSelection())
        return;
    QGuiApplication::clipboard()->setText(exportSelection ? exportSelection() : shownSelection());
}

int TextView::verticalMove(int lines) {
    const Place place = placeOf(m_position);
    QTextLayout &layout = layoutOf(m_paragraphs[place.paragraph]);
    const int offset = m_position - place.start;
    const QTextLine line = layout.lineForTextPosition(offset);
    const qreal x = line.isValid() ? line.cursorToX(offset) : 0;
    const int wanted =
        firstLineOf(place.paragraph) + (line.isValid() ? line.lineNumber() : 0) + lines;
    return positionOnLine(wanted, x);
}

int TextView::lineEdge(bool end) {
    const Place place = placeOf(m_position);
    QTextLayout &layout = layoutOf(m_paragraphs[place.paragraph]);
    const QTextLine line = layout.lineForTextPosition(m_position - place.start);
    if (!line.isValid())
        return place.start;
    const int size = static_cast<int>(m_paragraphs[place.paragraph].text.size());
    const int lineEnd = line.lineNumber() + 1 < layout.lineCount()
                            ? line.textStart() + line.textLength() - 1
                            : size;
    return place.start + (end ? std::max(lineEnd, line.textStart()) : line.textStart());
}

int TextView::wordEdge(int position, bool forward) {
    const Place place = placeOf(position);
    QTextLayout &layout = layoutOf(m_paragraphs[place.paragraph]);
    const int offset = position - place.start;
    const int size = static_cast<int>(m_paragraphs[place.paragraph].text.size());
    if (forward)
        return offset >= size
                   ? position + 1
                   : place.start + layout.nextCursorPosition(offset, QTextLayout::SkipWords);
    return offset == 0
               ? position - 1
               : place.start + layout.previousCursorPosition(offset, QTextLayout::SkipWords);
}

void TextView::keyPressEvent(QKeyEvent *event) {
    struct Move {
        QKeySequence::StandardKey key;
        QKeySequence::StandardKey select;
        std::function<int()> target;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
         [this] { return m_position + 1; }},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
         [this] { return m_position - 1; }},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
         [this] { return wordEdge(m_position, true); }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         [this] { return wordEdge(m_position, false); }},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine,
         [this] { return verticalMove(1); }},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
         [this] { return verticalMove(-1); }},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage,
         [this] { return verticalMove(pageLines()); }},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
         [this] { return verticalMove(-pageLines()); }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
         [this] { return lineEdge(false); }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
         [this] { return lineEdge(true); }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         [] { return 0; }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
         [this] { return m_length; }},
    };
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    for (const Move &move : moves) {
        const bool select = event->matches(move.select);
        if (select || event->matches(move.key)) {
            moveCaret(move.target(), select);
            return;
        }
    }
    event->ignore();
}

void TextView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position().toPoint());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (hasSelection() && !extend && at >= std::min(m_anchor, m_position) &&
        at < std::max(m_anchor, m_position)) {
        // A press inside the selection may start a drag of it.
        m_mayDrag = true;
        m_pressPoint = event->position().toPoint();
        return;
    }
    m_selecting = true;
    moveCaret(at, extend);
}

void TextView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    if (m_mayDrag) {
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_mayDrag = false;
        auto *data = new QMimeData;
        data->setText(exportSelection ? exportSelection() : shownSelection());
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    QScrollBar *bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    const QPoint inside(point.x(), std::clamp(point.y(), 0, viewport()->height() - 1));
    m_position = std::clamp(positionAt(inside), 0, m_length);
    userSelectionChanged();
}

void TextView::mouseReleaseEvent(QMouseEvent *event) {
    if (m_mayDrag) {
        m_mayDrag = false;
        moveCaret(positionAt(event->position().toPoint()), false);
    }
    m_selecting = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(exportSelection ? exportSelection() : shownSelection(),
                           QClipboard::Selection);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int at = positionAt(event->position().toPoint());
    const Place place = placeOf(at);
    const QString &text = m_paragraphs[place.paragraph].text;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at - place.start);
    const qsizetype end = words.isAtBoundary() && at - place.start == text.size()
                              ? text.size()
                              : words.toNextBoundary();
    words.setPosition(at - place.start);
    const qsizetype begin = words.isAtBoundary() ? at - place.start : words.toPreviousBoundary();
    m_anchor = place.start + static_cast<int>(std::max<qsizetype>(0, begin));
    m_position = place.start + static_cast<int>(std::max<qsizetype>(begin, end));
    userSelectionChanged();
}

void TextView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("复制(&C)"), this, &TextView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *all = menu.addAction(QStringLiteral("全选(&A)"), this, &TextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_length > 0);
    menu.exec(event->globalPos());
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
        viewport()->update();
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
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

void TextView::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
}
