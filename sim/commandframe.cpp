#include "sim/commandframe.h"

#include <cstdint>

namespace commandframe {

namespace {
constexpr char kStart = static_cast<char>(0xD7);
constexpr uint8_t kSetFrequency = 0xF1;
constexpr qsizetype kSetFrequencyLength = 8;
} // namespace

qsizetype frontLength(QByteArray &pending) {
    const qsizetype start = pending.indexOf(kStart);
    if (start < 0) {
        pending.clear();
        return 0;
    }
    pending.remove(0, start);
    if (pending.size() < 2)
        return 0;
    const qsizetype length =
        static_cast<uint8_t>(pending[1]) == kSetFrequency ? kSetFrequencyLength : 2;
    return pending.size() < length ? 0 : length;
}

} // namespace commandframe
