#pragma once

#include <cstdint>

class QKeyEvent;

// The code a text box's KeyPress handler gets for a key: ASCII, Backspace 8, Enter 13, Esc 27,
// Ctrl+letter 1 to 26, a Chinese character as its code page value; 0 for a key that types no
// character.
int16_t keyCode(const QKeyEvent *key);
