#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class TextControl;

// Puts text into a box as if it were typed, character by character through the box's key
// handler: what the handler cancels stays out, what it changes goes in changed. A paste into a
// filtered box gets exactly what typing would give.
void typetext(const QString &text, TextControl &box,
              const std::function<void(int16_t &KeyAscii)> &keyPress);
