/*
 * Turns keys, mouse and menu actions into changes of two document offsets, m_anchor and
 * m_position, between which the selection lies. A document offset is a paragraph's start plus an
 * offset in its text, with one position between paragraphs. The movement helpers only work out a
 * target, which moveCaret then brings into range and applies. Press, move and release share
 * m_mayDrag, a press that may become a drag of the selection, and m_selecting, a selection being
 * drawn with the mouse.
 */
#include "toolkit/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <functional>

// What the user does in the view: the caret and the selection moved by keys and the mouse,
// copying, dragging and the context menu.

void TextView::moveCaret(int position, bool keepAnchor) {
    // Callers may pass targets outside the text: a step back from 0 arrives as -1 and stays at 0.
    // m_length itself is valid, the place after the last character.
    m_position = std::clamp(position, 0, m_length);
    if (!keepAnchor)
        m_anchor = m_position;
    ensureCaretVisible();
    userSelectionChanged();
}

// The caret lands at the end of the text, but unlike moveCaret this does not ask for it to be
// brought into view.
void TextView::selectAll() {
    m_anchor = 0;
    m_position = m_length;
    userSelectionChanged();
}

void TextView::copy() {
    // Leaves the clipboard as it was when there is nothing to copy.
    if (!hasSelection())
        return;
    QGuiApplication::clipboard()->setText(exportSelection ? exportSelection() : shownSelection());
}

// Keeps the caret's horizontal place and changes the line, counted over the whole document. With a
// paragraph whose first line is 10, the caret in its third line (number 2) and lines = -1, the
// wanted line is 10 + 2 - 1 = 11.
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
    // The offset just past a wrapped line is already the start of the next one, so the end stops
    // one short of it: a line starting at 20 with 15 characters ends at 34, as 35 would show the
    // caret a line lower. The paragraph's last line ends at the text's size.
    const int lineEnd = line.lineNumber() + 1 < layout.lineCount()
                            ? line.textStart() + line.textLength() - 1
                            : size;
    return place.start + (end ? std::max(lineEnd, line.textStart()) : line.textStart());
}

// The layout knows only its own paragraph, so at either edge the caret steps by one across the
// break to the neighbour. At the very start or end of the document this gives -1 or m_length + 1,
// which moveCaret clamps.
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
        // A function rather than a value, so that only the move whose key matched is worked out;
        // some of them need a layout.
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
        // The selecting key shares the target of the plain one and differs only in keeping the
        // anchor.
        const bool select = event->matches(move.select);
        if (select || event->matches(move.key)) {
            moveCaret(move.target(), select);
            return;
        }
    }
    // An ignored key goes on to the parent widget.
    event->ignore();
}

void TextView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position().toPoint());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // The range is half open: with 5 to 9 selected, a press at 5 to 8 may start a drag, while one
    // at 9 places the caret. Shift always extends instead.
    if (hasSelection() && !extend && at >= std::min(m_anchor, m_position) &&
        at < std::max(m_anchor, m_position)) {
        // A press inside the selection may start a drag of it.
        m_mayDrag = true;
        // The caret stays put for now, since moving it would drop the selection about to be
        // dragged; if no drag follows, the release moves it.
        m_pressPoint = event->position().toPoint();
        return;
    }
    m_selecting = true;
    moveCaret(at, extend);
}

void TextView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    if (m_mayDrag) {
        // Until the pointer has gone the platform's drag distance, this may still be a click.
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before exec(), which returns only when the drag is over, so that a later release
        // is not taken for a click.
        m_mayDrag = false;
        auto *data = new QMimeData;
        data->setText(exportSelection ? exportSelection() : shownSelection());
        // The drag takes ownership of the data, and Qt deletes the drag object itself; neither is
        // to be deleted here.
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
    // After the scroll by one line, the pointer's height is pulled back into the viewport, so the
    // selection ends in a line at its edge: in a viewport 300 high, y = 340 counts as 299.
    const QPoint inside(point.x(), std::clamp(point.y(), 0, viewport()->height() - 1));
    // Set directly and not through moveCaret: the anchor must stay, and the scrolling has been
    // done above.
    m_position = std::clamp(positionAt(inside), 0, m_length);
    userSelectionChanged();
}

void TextView::mouseReleaseEvent(QMouseEvent *event) {
    // A press inside the selection that never became a drag was a plain click, so it drops the
    // selection and places the caret now.
    if (m_mayDrag) {
        m_mayDrag = false;
        moveCaret(positionAt(event->position().toPoint()), false);
    }
    m_selecting = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has a separate mouse selection, as X11 does, the selected text is offered
    // there without touching the ordinary clipboard.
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
    // The finder sees one paragraph, so its offsets are relative to place.start. In "one two" the
    // boundaries are 0, 3, 4 and 7: a double click at 5 finds 7 ahead and 4 behind, and selects
    // "two".
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at - place.start);
    // There is no boundary after the end of the text, so the end itself is taken there.
    const qsizetype end = words.isAtBoundary() && at - place.start == text.size()
                              ? text.size()
                              : words.toNextBoundary();
    // The search forward has moved the finder; it must start again from the click to look back. A
    // click right on a boundary begins the selection there, not a word earlier.
    words.setPosition(at - place.start);
    const qsizetype begin = words.isAtBoundary() ? at - place.start : words.toPreviousBoundary();
    m_anchor = place.start + static_cast<int>(std::max<qsizetype>(0, begin));
    m_position = place.start + static_cast<int>(std::max<qsizetype>(begin, end));
    userSelectionChanged();
}

void TextView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("复制(&C)"), this, &TextView::copy);
    // Here the shortcut shows the key beside the entry; the key press itself is handled in
    // keyPressEvent.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *all = menu.addAction(QStringLiteral("全选(&A)"), this, &TextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_length > 0);
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}
