#include "toolkit/textbox.h"

#include "text/codepage.h"
#include "toolkit/contextmenu.h"
#include "toolkit/keycode.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <utility>

namespace {

// Keys that act on the box without typing anything, whatever the KeyPress handler says:
// paste (the widget puts the text in as it stands), and select all and copy, which change nothing.
bool isBoxCommand(const QKeyEvent *key) {
    return key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
           key->matches(QKeySequence::Copy);
}

} // namespace

TextBox::TextBox(Form &form, const ControlPlace &place, QString text)
    : TextBoxCore(form, place, std::move(text)) {}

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
    showModel();
    m_pushing = false;
}

void TextBox::insertTyped(const QString &text) {
    flushToWidget();
    insertIntoWidget(text);
}

bool TextBox::filterKey(QEvent *event) {
    auto *key = static_cast<QKeyEvent *>(event);
    // What the user acts on is what the model holds.
    flushToWidget();
    // A paste key pastes as the menu does, the text as it stands.
    if (key->matches(QKeySequence::Paste))
        return false;
    const int16_t code = keyCode(key);
    beforeKey(key);
    // A chord with Alt or Ctrl is a command or an access key, never typed text.
    if (code == 0)
        return !key->text().isEmpty() &&
               (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const int16_t result = raiseKeyPress(code);
    if (!widget())
        return true; // the handler closed the window
    if (isBoxCommand(key))
        return false;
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

void TextBox::installMenu(QWidget *widget) {
    contextmenu::install(widget, true, [this](QMenu &menu) {
        showOnlyWorkingKeys(menu);
        if (ContextMenu)
            ContextMenu(menu);
    });
}

bool TextBox::keyWorks(QKeyCombination combination) const {
    const QKeyEvent key(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    if (isBoxCommand(&key))
        return true;
    const int16_t code = keyCode(&key);
    return code == 0 || !KeyPassed || KeyPassed(code);
}

void TextBox::showOnlyWorkingKeys(QMenu &menu) const {
    // Qt writes an entry's key into its text, behind a tab.
    for (QAction *action : menu.actions()) {
        const QString text = action->text();
        const qsizetype tab = text.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QKeySequence keys =
            QKeySequence::fromString(text.sliced(tab + 1), QKeySequence::NativeText);
        if (!keys.isEmpty() && !keyWorks(keys[0]))
            action->setText(text.left(tab));
    }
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
