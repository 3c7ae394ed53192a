/*
 * Maps a digit's code to its value by range: 70 gives 15.
 */
#include "hex/hexvalue.h"

uint8_t hexvalue(uint8_t code) {
    if (code >= 48 && code <= 57)
        return static_cast<uint8_t>(code - 48);
    if (code >= 65 && code <= 70)
        return static_cast<uint8_t>(code - 55);
    return 0;
}
