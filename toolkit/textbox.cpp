#include "toolkit/textbox.h"

#include "text/codepage.h"
#include "toolkit/keyascii.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <utility>

namespace {

// A box the user types into. Text that comes in by paste (keys, menu, middle button) or by a
// drop goes to `typeIn`, which takes it as typed; what it leaves to the widget is inserted as
// the widget would.
class EntryEdit : public QPlainTextEdit {
public:
    EntryEdit(QWidget *parent, std::function<bool(const QString &)> typeIn)
        : QPlainTextEdit(parent), m_typeIn(std::move(typeIn)) {}

protected:
    void insertFromMimeData(const QMimeData *source) override {
        if (!source->hasText() || !m_typeIn(source->text()))
            QPlainTextEdit::insertFromMimeData(source);
    }

private:
    std::function<bool(const QString &)> m_typeIn;
};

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
    m_shown = TextDisplay(m_initialText, DisplayLayout{});
    m_pushPending = false;
    m_widgetNewer = false;
    auto markNewer = [this] {
        if (!m_pushing)
            m_widgetNewer = true;
    };
    if (m_style.multiLine) {
        m_edit = new EntryEdit(parent, [this](const QString &text) { return typeIn(text); });
        m_edit->setTabChangesFocus(true);
        m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_edit->setVerticalScrollBarPolicy(m_style.verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setPlainText(m_shown.text());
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
    QString model = widgetText();
    if (m_edit)
        model.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    m_model.setText(model);
    int anchor = 0;
    int position = 0;
    if (m_edit) {
        const QTextCursor cursor = m_edit->textCursor();
        anchor = cursor.anchor();
        position = cursor.position();
    } else if (m_line) {
        position = m_line->cursorPosition();
        anchor = m_line->hasSelectedText()
                     ? (m_line->selectionStart() == position ? m_line->selectionEnd()
                                                             : m_line->selectionStart())
                     : position;
    }
    int start = std::min(anchor, position);
    int end = std::max(anchor, position);
    if (m_edit) {
        m_shown = TextDisplay(m_model.text(), DisplayLayout{});
        start = m_shown.toModel(start);
        end = m_shown.toModel(end);
    }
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
    m_pushing = true;
    const QString &model = m_model.text();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.selLength();
    if (m_edit) {
        TextDisplay now(model, DisplayLayout{});
        if (now.text() != m_shown.text())
            m_edit->setPlainText(now.text());
        const int start = now.toDisplay(selStart);
        const int end = now.toDisplay(selEnd);
        QTextCursor cursor = m_edit->textCursor();
        if (cursor.anchor() != start || cursor.position() != end) {
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            m_edit->setTextCursor(cursor);
        }
        m_edit->ensureCursorVisible();
        m_shown = std::move(now);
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
    return m_model.selLength();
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
