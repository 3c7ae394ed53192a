#pragma once

#include <cstdint>

class TextControl;

// The key filter of a hex entry box: lets Backspace through, appends hex digits at the end in
// uppercase with ":" after every second one, and swallows every other key. Decides from the key
// code and the length of the box's text only.
void hexkeyfilter(int16_t &key, TextControl &box);

// Whether the filter leaves `key` to the box as it came: Backspace only.
bool hexkeyfilterpasses(int16_t key);
