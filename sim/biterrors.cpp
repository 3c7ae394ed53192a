/*
 * Flips random bits of a buffer in place, drawing how many bits to skip before each flip until a
 * skip passes the end.
 */
#include "sim/biterrors.h"

#include <cmath>

int flipBits(QByteArray &bytes, double rate, QRandomGenerator &draw) {
    const qint64 bits = qint64(bytes.size()) * 8;
    if (rate <= 0 || bits == 0)
        return 0;
    const double logKept = rate >= 1 ? 0 : std::log1p(-rate);
    int flipped = 0;
    for (qint64 bit = -1;;) {
        // Bits kept before the next flip: P(gap = k) = (1 − rate)^k × rate.
        const double gap =
            logKept == 0 ? 0 : std::floor(std::log1p(-draw.generateDouble()) / logKept);
        // Compared as doubles, before the cast below: at a tiny rate the gap can be more than a
        // qint64 holds.
        if (gap >= double(bits - bit - 1))
            return flipped;
        bit += qint64(gap) + 1;
        bytes[bit / 8] = char(uint8_t(bytes[bit / 8]) ^ (1u << (bit % 8)));
        ++flipped;
    }
}
