/*
 * Answers assistive technology's questions about a text view through Qt's accessibility
 * interfaces. The factory that install() registers wraps a view when Qt asks for its interface;
 * after that the text, caret and selection are read from the view at each call, and nothing is
 * cached here. Requests that move the caret or the selection go through the view's
 * selectFromOutside, and text on its way out passes through readable().
 */
#include "toolkit/textviewaccessible.h"

#include "toolkit/textview.h"

#include <algorithm>

namespace {

QAccessibleInterface *textViewFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("TextView"))
        if (auto *view = qobject_cast<TextView *>(object))
            return new TextViewAccessible(view);
    return nullptr;
}

} // namespace

TextViewAccessible::TextViewAccessible(TextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void TextViewAccessible::install() {
    // The initializer of a local static runs on the first call only, so calling install() again
    // does not register the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(textViewFactory);
        return true;
    }();
    (void)installed;
}

QString TextViewAccessible::readable(QString text) {
    // One character replaces one, so offsets into the result still match the view's positions.
    text.replace(QChar(u'\0'), QChar(u'\u2400'));
    return text;
}

TextView *TextViewAccessible::view() const {
    return static_cast<TextView *>(widget());
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return readable(view()->text());
    return QAccessibleWidget::text(kind);
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The text interface is the second base class and lies at another address than the object
    // itself; the cast must adjust the pointer before its type is lost in void.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = 0;
    // No selection, or an index other than 0, reports the empty range 0 to 0. The anchor may lie
    // after the caret: anchor 9 and caret 4 are reported as 4 to 9.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = std::min(view()->anchor(), view()->position());
    *endOffset = std::max(view()->anchor(), view()->position());
}

int TextViewAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset) {
    // The view has a single selection, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->selectFromOutside(view()->position(), view()->position());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->selectFromOutside(startOffset, endOffset);
}

int TextViewAccessible::cursorPosition() const {
    return view()->position();
}

void TextViewAccessible::setCursorPosition(int position) {
    view()->selectFromOutside(position, position);
}

QString TextViewAccessible::text(int startOffset, int endOffset) const {
    return readable(view()->textRange(startOffset, endOffset));
}

int TextViewAccessible::characterCount() const {
    return view()->length();
}

QRect TextViewAccessible::characterRect(int offset) const {
    // The view answers in viewport coordinates; only the corner needs mapping to the screen, the
    // size stays.
    const QRect rect = view()->characterRect(offset);
    return {view()->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const {
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inside))
        return -1;
    return view()->positionAt(inside);
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The end goes first so that the start, asked for last, has the final say when both do not
    // fit.
    view()->ensureVisible(endIndex);
    view()->ensureVisible(startIndex);
}

QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    // One look for the whole text.
    (void)offset;
    *startOffset = 0;
    *endOffset = view()->length();
    return {};
}
