/*
 * Finds where a command ends in a buffer that fills piecemeal; an incomplete command stays in
 * `pending`, so the caller appends more bytes and asks again.
 */
#include "sim/commandframe.h"

#include "protocol/protocol.h"

#include <cstdint>

namespace commandframe {

qsizetype frontLength(QByteArray &pending) {
    const qsizetype start = pending.indexOf(static_cast<char>(protocol::kStart));
    if (start < 0) {
        pending.clear();
        return 0;
    }
    pending.remove(0, start);
    // The length depends on the code, so a lone start byte has to wait.
    if (pending.size() < 2)
        return 0;
    const qsizetype length = static_cast<uint8_t>(pending[1]) == protocol::kSetFrequency
                                 ? protocol::kSetFrequencyLength
                                 : 2;
    return pending.size() < length ? 0 : length;
}

} // namespace commandframe
