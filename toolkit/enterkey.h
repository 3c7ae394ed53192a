#pragma once

#include <QKeyEvent>

// Return or the keypad's Enter, without Ctrl or Alt: the key that presses a window's default
// button, or the focused button.
inline bool isEnterKey(const QKeyEvent *key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}
