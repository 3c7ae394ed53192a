#include "toolkit/entrybox.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

namespace {

// A box the user types into. Text that comes in by paste (keys, menu, middle button) or by a
// drop goes in as it stands, as the widget inserts it. What leaves it (copy, drag) has no
// display-only line breaks.
class EntryEdit : public QPlainTextEdit {
public:
    EntryEdit(QWidget *parent, std::function<QString()> selectedText)
        : QPlainTextEdit(parent), m_selectedText(std::move(selectedText)) {}

protected:
    QMimeData *createMimeDataFromSelection() const override {
        auto *data = new QMimeData;
        data->setText(m_selectedText());
        return data;
    }
    // The widget moves text within itself as one edit of the range from the one place to the
    // other, which would hide the display-only breaks between them: here it is a removal and an
    // insertion, each its own edit.
    void dropEvent(QDropEvent *event) override {
        QTextCursor selection = textCursor();
        if (event->source() != this || event->dropAction() != Qt::MoveAction ||
            !selection.hasSelection()) {
            QPlainTextEdit::dropEvent(event);
            return;
        }
        QTextCursor at = cursorForPosition(event->position().toPoint());
        if (at.position() > selection.selectionStart() &&
            at.position() < selection.selectionEnd()) {
            event->ignore(); // onto itself: nothing moves
        } else {
            selection.removeSelectedText();
            setTextCursor(at);
            insertFromMimeData(event->mimeData());
            event->acceptProposedAction();
        }
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave); // ends the drag's feedback as a drop would
    }

private:
    std::function<QString()> m_selectedText;
};

// A display text as the widget's plain text gives it.
QString plainText(QString text) {
    for (QChar &ch : text) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = u'\n';
        else if (ch == QChar::Nbsp)
            ch = u' ';
    }
    return text;
}

QString documentText(QTextDocument *document, int from, int to) {
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return plainText(cursor.selectedText());
}

} // namespace

EntryBox::EntryBox(Form &form, const ControlPlace &place, ScrollBar scrollBar, QString text)
    : TextBox(form, place, std::move(text)), m_scrollBar(scrollBar) {}

QWidget *EntryBox::createWidget(QWidget *parent) {
    resetModel();
    m_entry = EntryDisplay(kParagraph);
    m_settleFrom = m_settleTo = -1;
    auto *edit = new EntryEdit(parent, [this] { return selectedText(); });
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(m_scrollBar == VerticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setPlainText(m_entry.reset(initialText()));
    edit->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [this](int position, int removed, int added) {
                         contentsChanged(position, removed, added);
                     });
    watchUser(edit);
    installMenu(edit);
    return edit;
}

void EntryBox::readWidget() {
    if (!edit())
        return;
    // The text came edit by edit; only the caret and selection are read here.
    const QTextCursor cursor = edit()->textCursor();
    const int start = m_entry.toModel(std::min(cursor.anchor(), cursor.position()));
    const int end = m_entry.toModel(std::max(cursor.anchor(), cursor.position()));
    m_model.select(start, end - start);
}

void EntryBox::showModel() {
    // A caret the user moved since is where the model's caret is now.
    pullFromWidget();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.SelLength();
    settle();
    const int start = m_entry.toDisplay(selStart);
    const int end = m_entry.toDisplay(selEnd);
    QTextCursor cursor = edit()->textCursor();
    if (cursor.anchor() != start || cursor.position() != end) {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }
    edit()->ensureCursorVisible();
}

void EntryBox::replaceText(const QString &text) {
    m_model.setText(text);
    if (!edit())
        return;
    m_settleFrom = m_settleTo = -1;
    const bool pushing = std::exchange(m_pushing, true);
    edit()->setPlainText(m_entry.reset(text));
    edit()->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
    m_pushing = pushing;
}

void EntryBox::replaceSelection(const QString &text) {
    if (!edit()) {
        m_model.setSelText(text);
        return;
    }
    settle();
    const int start = m_model.SelStart();
    const int end = start + m_model.SelLength();
    // The range shown is widened to whole CR LF pairs.
    const bool startSplitsPair = m_model.splitsLineBreak(start);
    const bool endSplitsPair = m_model.splitsLineBreak(end);
    const int from = startSplitsPair ? start - 1 : start;
    const int to = endSplitsPair ? end + 1 : end;
    const QString shown = (startSplitsPair ? QStringLiteral("\r") : QString()) + text +
                          (endSplitsPair ? QStringLiteral("\n") : QString());
    const int displayFrom = m_entry.toDisplay(from);
    const int displayTo = m_entry.toDisplay(to);
    m_model.setSelText(text);
    replaceShown(displayFrom, displayTo - displayFrom, EntryDisplay::render(shown, 0));
    m_settleFrom = from;
    m_settleTo = from + static_cast<int>(shown.size());
    settle();
}

void EntryBox::insertIntoWidget(const QString &text) {
    if (edit())
        edit()->textCursor().insertText(text);
}

void EntryBox::beforeKey(const QKeyEvent *key) {
    if (edit())
        stepOverSoftBreak(key);
}

void EntryBox::replaceShown(int from, int removed, const EntryDisplay::Piece &piece) {
    const bool pushing = std::exchange(m_pushing, true);
    QTextCursor cursor(edit()->document());
    cursor.setPosition(from);
    cursor.setPosition(from + removed, QTextCursor::KeepAnchor);
    if (piece.text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(piece.text);
    m_pushing = pushing;
    m_entry.replace(from, removed, piece);
    // Undoing would bring back display-only breaks as the user's own: no history while the text
    // has any.
    if (edit()->isUndoRedoEnabled() == m_entry.hasSoftBreaks())
        edit()->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
}

void EntryBox::contentsChanged(int position, int removed, int added) {
    if (m_pushing)
        return;
    QTextDocument *document = edit()->document();
    // Inside one of the widget's edit blocks (a drop, a paste) the box's own writes come first
    // and are reported with the user's edit: what was removed is measured against what the box
    // last showed, and only what differs from it is the user's.
    const int length = document->characterCount() - 1;
    position = std::clamp(position, 0, std::min(length, m_entry.length()));
    added = std::clamp(added, 0, length - position);
    removed = std::clamp(added - (length - m_entry.length()), 0, m_entry.length() - position);
    const QString before = m_entry.shown(m_model.Text(), position, position + removed);
    QString after = documentText(document, position, position + added);
    qsizetype same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    qsizetype tail = 0;
    while (tail < before.size() - same && tail < after.size() - same &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    position += static_cast<int>(same);
    removed = static_cast<int>(before.size() - same - tail);
    after = after.sliced(same, after.size() - same - tail);
    if (removed == 0 && after.isEmpty())
        return;
    // Every line break the user brings is the model's CR LF.
    EntryDisplay::Piece piece;
    piece.text = after;
    QString typed;
    typed.reserve(after.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after[i] == u'\n') {
            piece.pairs.push_back(static_cast<int>(i));
            typed += QStringLiteral("\r\n");
        } else {
            typed += after[i];
        }
    }
    const int from = m_entry.toModel(position);
    const int to = m_entry.toModel(position + removed);
    m_entry.replace(position, removed, piece);
    m_model.select(from, to - from);
    m_model.setSelText(typed);
    const int changedTo = from + static_cast<int>(typed.size());
    if (m_settleFrom < 0) {
        m_settleFrom = from;
        m_settleTo = changedTo;
    } else {
        if (m_settleTo > from)
            m_settleTo = std::max(from, m_settleTo + changedTo - to);
        m_settleFrom = std::min(m_settleFrom, from);
        m_settleTo = std::max(m_settleTo, changedTo);
    }
    m_widgetNewer = true;
    changed();
}

void EntryBox::settle() {
    if (m_settleFrom < 0 || !edit())
        return;
    const EntryDisplay::Region region = m_entry.settle(m_model.Text(), m_settleFrom, m_settleTo);
    m_settleFrom = m_settleTo = -1;
    const int removed = region.displayTo - region.displayFrom;
    if (documentText(edit()->document(), region.displayFrom, region.displayTo) ==
        region.piece.text) {
        m_entry.replace(region.displayFrom, removed, region.piece);
        return;
    }
    // Only the changed tail of the lines is written again.
    replaceShown(region.displayFrom, removed, region.piece);
}

void EntryBox::stepOverSoftBreak(const QKeyEvent *key) {
    // A display-only break is no character: keys that delete or step one character act on the
    // character beyond it.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods == Qt::ShiftModifier;
    if (mods != Qt::NoModifier && !shift)
        return;
    QTextCursor cursor = edit()->textCursor();
    const int position = cursor.position();
    int to = position;
    switch (key->key()) {
    case Qt::Key_Backspace:
        if (!cursor.hasSelection() && m_entry.isSoftBreak(position - 1))
            to = position - 1;
        break;
    case Qt::Key_Delete:
        if (!cursor.hasSelection() && m_entry.isSoftBreak(position))
            to = position + 1;
        break;
    case Qt::Key_Left:
        if ((shift || !cursor.hasSelection()) && m_entry.isSoftBreak(position - 1))
            to = position - 1;
        break;
    case Qt::Key_Right:
        if ((shift || !cursor.hasSelection()) && m_entry.isSoftBreak(position))
            to = position + 1;
        break;
    default:
        break;
    }
    if (to == position)
        return;
    cursor.setPosition(to, shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    edit()->setTextCursor(cursor);
}

QString EntryBox::selectedText() const {
    const QTextCursor cursor = edit()->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text = documentText(edit()->document(), start, end);
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!m_entry.isSoftBreak(start + static_cast<int>(i)))
            kept += text[i];
    }
    return kept;
}

QPlainTextEdit *EntryBox::edit() const {
    return static_cast<QPlainTextEdit *>(widget());
}
