#include "toolkit/keycode.h"

#include "text/codepage.h"

#include <QKeyEvent>

int16_t keyCode(const QKeyEvent *key) {
    const auto mods = key->modifiers();
    const bool ctrl = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
    if (ctrl && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        return static_cast<int16_t>(key->key() - Qt::Key_A + 1);
    switch (key->key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    default:
        break;
    }
    const QString text = key->text();
    if (text.isEmpty() || mods & (Qt::ControlModifier | Qt::AltModifier))
        return 0;
    const char32_t ch = text.toUcs4().value(0);
    if (ch < 0x20 || ch == 0x7F)
        return 0;
    return codepage::keyCode(ch);
}
