#include "toolkit/textbox.h"

#include "text/codepage.h"
#include "toolkit/keyascii.h"

#include <QApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

namespace {

// A box the user types into. Text that comes in by paste (keys, menu, middle button) or by a
// drop goes to `typeIn`, which takes it as typed; what it leaves to the widget is inserted as
// the widget would.
// What leaves it (copy, drag) has no display-only line breaks.
class EntryEdit : public QPlainTextEdit {
public:
    EntryEdit(QWidget *parent, std::function<bool(const QString &)> typeIn,
              std::function<QString()> selectedText)
        : QPlainTextEdit(parent), m_typeIn(std::move(typeIn)),
          m_selectedText(std::move(selectedText)) {}

protected:
    void insertFromMimeData(const QMimeData *source) override {
        if (!source->hasText() || !m_typeIn(source->text()))
            QPlainTextEdit::insertFromMimeData(source);
    }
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
    std::function<bool(const QString &)> m_typeIn;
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

// The key code of one character of pasted text, as typing it would give: a line break as
// Enter, a control character as its Ctrl code.
int16_t pastedCode(char32_t ch) {
    if (ch == u'\r' || ch == u'\n')
        return 13;
    if (ch < 0x20)
        return static_cast<int16_t>(ch);
    return codepage::keyCode(ch);
}

} // namespace

TextBox::TextBox(Form &form, const ControlPlace &place, const Style &style, QString text)
    : Control(form, place), m_style(style), m_initialText(std::move(text)) {}

QWidget *TextBox::createWidget(QWidget *parent) {
    m_model.setText(m_initialText);
    m_pushPending = false;
    m_widgetNewer = false;
    m_entry = EntryDisplay(kEntryParagraph);
    m_settleFrom = m_settleTo = -1;
    auto markNewer = [this] {
        if (!m_pushing)
            m_widgetNewer = true;
    };
    if (m_style.multiLine) {
        m_edit = new EntryEdit(
            parent, [this](const QString &text) { return typeIn(text); },
            [this] { return selectedEntryText(); });
        m_edit->setTabChangesFocus(true);
        m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_edit->setVerticalScrollBarPolicy(m_style.verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setPlainText(m_entry.reset(m_initialText));
        m_edit->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
        QObject::connect(m_edit->document(), &QTextDocument::contentsChange, m_edit,
                         [this](int position, int removed, int added) {
                             entryContentsChanged(position, removed, added);
                         });
        QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, markNewer);
        QObject::connect(m_edit, &QPlainTextEdit::cursorPositionChanged, m_edit, markNewer);
        QObject::connect(m_edit, &QPlainTextEdit::selectionChanged, m_edit, markNewer);
        return m_edit;
    }
    m_line = new QLineEdit(parent);
    m_line->setAlignment(m_style.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    m_line->setText(m_initialText);
    m_line->setCursorPosition(0);
    QObject::connect(m_line, &QLineEdit::textChanged, m_line, markNewer);
    QObject::connect(m_line, &QLineEdit::cursorPositionChanged, m_line, markNewer);
    QObject::connect(m_line, &QLineEdit::selectionChanged, m_line, markNewer);
    return m_line;
}

void TextBox::widgetDestroyed() {
    if (QWidget *w = widget())
        QObject::disconnect(w, nullptr, nullptr, nullptr);
    m_edit = nullptr;
    m_line = nullptr;
    m_pushPending = false;
    m_widgetNewer = false;
}

QString TextBox::widgetText() const {
    return m_edit ? m_edit->toPlainText() : m_line ? m_line->text() : QString();
}

void TextBox::pullFromWidget() {
    if (!m_widgetNewer)
        return;
    m_widgetNewer = false;
    if (isEntry()) {
        // The text came edit by edit; only the caret and selection are read here.
        const QTextCursor cursor = m_edit->textCursor();
        const int start = m_entry.toModel(std::min(cursor.anchor(), cursor.position()));
        const int end = m_entry.toModel(std::max(cursor.anchor(), cursor.position()));
        m_model.select(start, end - start);
        return;
    }
    m_model.setText(widgetText());
    int anchor = 0;
    int position = 0;
    if (m_line) {
        position = m_line->cursorPosition();
        anchor = m_line->hasSelectedText()
                     ? (m_line->selectionStart() == position ? m_line->selectionEnd()
                                                             : m_line->selectionStart())
                     : position;
    }
    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    m_model.select(start, end - start);
}

void TextBox::changed() {
    if (m_pushPending)
        return;
    m_pushPending = true;
    QMetaObject::invokeMethod(
        widget(), [this] { flushToWidget(); }, Qt::QueuedConnection);
}

void TextBox::flushToWidget() {
    if (!m_pushPending || !widget())
        return;
    m_pushPending = false;
    // A caret the user moved since is where the model's caret is now.
    if (isEntry())
        pullFromWidget();
    m_pushing = true;
    const QString &model = m_model.Text();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.SelLength();
    if (isEntry()) {
        settleEntry();
        const int start = m_entry.toDisplay(selStart);
        const int end = m_entry.toDisplay(selEnd);
        QTextCursor cursor = m_edit->textCursor();
        if (cursor.anchor() != start || cursor.position() != end) {
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            m_edit->setTextCursor(cursor);
        }
        m_edit->ensureCursorVisible();
    } else if (m_line) {
        if (m_line->text() != model)
            m_line->setText(model);
        if (selEnd > selStart)
            m_line->setSelection(selStart, selEnd - selStart);
        else
            m_line->setCursorPosition(selStart);
    }
    m_pushing = false;
}

QString TextBox::Text() {
    ensureLoaded();
    pullFromWidget();
    return m_model.Text();
}

void TextBox::setText(const QString &text) {
    ensureLoaded();
    pullFromWidget();
    if (isEntry()) {
        m_model.setText(text);
        m_settleFrom = m_settleTo = -1;
        const bool pushing = std::exchange(m_pushing, true);
        m_edit->setPlainText(m_entry.reset(text));
        m_edit->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
        m_pushing = pushing;
        changed();
        return;
    }
    m_model.setText(text);
    changed();
}

int TextBox::textLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.textLength();
}

int TextBox::SelStart() {
    ensureLoaded();
    pullFromWidget();
    return m_model.SelStart();
}

int TextBox::SelLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.SelLength();
}

void TextBox::setSelStart(int position) {
    ensureLoaded();
    pullFromWidget();
    m_model.setSelStart(position);
    changed();
}

void TextBox::setSelText(const QString &text) {
    ensureLoaded();
    pullFromWidget();
    if (isEntry()) {
        replaceSelectionInEntry(text);
        changed();
        return;
    }
    m_model.setSelText(text);
    changed();
}

int16_t TextBox::raiseKeyPress(int16_t code) {
    int16_t key = code;
    if (KeyPress)
        KeyPress(key);
    return key;
}

void TextBox::insertTyped(const QString &text) {
    flushToWidget();
    if (m_edit)
        m_edit->textCursor().insertText(text);
    else if (m_line)
        m_line->insert(text);
}

bool TextBox::typeIn(const QString &text) {
    // What the handler sees is what typing the same characters gives; a CR LF pair is one Enter.
    QString accepted;
    bool asGiven = true;
    const QList<uint> characters = text.toUcs4();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t ch = characters[i];
        if (ch == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n')
            ++i;
        const int16_t code = pastedCode(ch);
        const int16_t result = raiseKeyPress(code);
        if (!widget())
            return true; // the handler closed the window
        if (result == code) {
            accepted += code == 13 ? QStringLiteral("\n") : QString::fromUcs4(&ch, 1);
            continue;
        }
        asGiven = false;
        if (result == 13)
            accepted += u'\n';
        else if (result >= 32 || result < 0)
            accepted += codepage::fromKeyCode(result);
    }
    if (asGiven)
        return false;
    insertTyped(accepted);
    return true;
}

bool TextBox::filterKey(QEvent *event) {
    auto *key = static_cast<QKeyEvent *>(event);
    // What the user acts on is what the model holds.
    flushToWidget();
    // A paste key pastes as the menu does: the pasted characters are what is typed.
    if (key->matches(QKeySequence::Paste))
        return false;
    const int16_t code = keyAscii(key);
    if (isEntry())
        stepOverSoftBreak(key);
    // A chord with Alt or Ctrl is a command or an access key, never typed text.
    if (code == 0)
        return !key->text().isEmpty() &&
               (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const int16_t result = raiseKeyPress(code);
    if (!widget())
        return true; // the handler closed the window
    if (result == 0)
        return true;
    flushToWidget();
    if (result == code)
        return false;
    if (result > 0 && result < 32) {
        QKeyEvent replaced(QEvent::KeyPress, result == 8 ? Qt::Key_Backspace : Qt::Key_Return,
                           Qt::NoModifier, result == 8 ? QStringLiteral("\b") : QString());
        if (result == 8 || result == 13) {
            m_injecting = true;
            QApplication::sendEvent(widget(), &replaced);
            m_injecting = false;
        }
        return true;
    }
    insertTyped(codepage::fromKeyCode(result));
    return true;
}

bool TextBox::filterInputMethod(QEvent *event) {
    auto *im = static_cast<QInputMethodEvent *>(event);
    const QString commit = im->commitString();
    if (commit.isEmpty())
        return false;
    QString accepted;
    for (char32_t ch : commit.toUcs4()) {
        const int16_t code = codepage::keyCode(ch);
        const int16_t result = raiseKeyPress(code);
        if (!widget())
            return true;
        if (result == 0)
            continue;
        accepted += result == code ? QString::fromUcs4(&ch, 1) : codepage::fromKeyCode(result);
    }
    flushToWidget();
    if (accepted == commit)
        return false;
    QInputMethodEvent replaced(im->preeditString(), im->attributes());
    replaced.setCommitString(accepted, im->replacementStart(), im->replacementLength());
    m_injecting = true;
    QApplication::sendEvent(widget(), &replaced);
    m_injecting = false;
    return true;
}

bool TextBox::filterEvent(QObject *watched, QEvent *event) {
    (void)watched;
    if (m_injecting)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return filterKey(event);
    case QEvent::InputMethod:
        return filterInputMethod(event);
    default:
        flushToWidget();
        return false;
    }
}

void TextBox::replaceInEntry(int from, int removed, const EntryDisplay::Piece &piece) {
    const bool pushing = std::exchange(m_pushing, true);
    QTextCursor cursor(m_edit->document());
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
    if (m_edit->isUndoRedoEnabled() == m_entry.hasSoftBreaks())
        m_edit->setUndoRedoEnabled(!m_entry.hasSoftBreaks());
}

void TextBox::replaceSelectionInEntry(const QString &text) {
    settleEntry();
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
    replaceInEntry(displayFrom, displayTo - displayFrom, EntryDisplay::render(shown, 0));
    m_settleFrom = from;
    m_settleTo = from + static_cast<int>(shown.size());
    settleEntry();
}

void TextBox::entryContentsChanged(int position, int removed, int added) {
    if (m_pushing)
        return;
    QTextDocument *document = m_edit->document();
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

void TextBox::settleEntry() {
    if (m_settleFrom < 0 || !m_edit)
        return;
    const EntryDisplay::Region region = m_entry.settle(m_model.Text(), m_settleFrom, m_settleTo);
    m_settleFrom = m_settleTo = -1;
    const int removed = region.displayTo - region.displayFrom;
    if (documentText(m_edit->document(), region.displayFrom, region.displayTo) ==
        region.piece.text) {
        m_entry.replace(region.displayFrom, removed, region.piece);
        return;
    }
    // Only the changed tail of the lines is written again.
    replaceInEntry(region.displayFrom, removed, region.piece);
}

void TextBox::stepOverSoftBreak(const QKeyEvent *key) {
    // A display-only break is no character: keys that delete or step one character act on the
    // character beyond it.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods == Qt::ShiftModifier;
    if (mods != Qt::NoModifier && !shift)
        return;
    QTextCursor cursor = m_edit->textCursor();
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
    m_edit->setTextCursor(cursor);
}

QString TextBox::selectedEntryText() const {
    const QTextCursor cursor = m_edit->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text = documentText(m_edit->document(), start, end);
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!m_entry.isSoftBreak(start + static_cast<int>(i)))
            kept += text[i];
    }
    return kept;
}
