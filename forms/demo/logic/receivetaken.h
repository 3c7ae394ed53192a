#pragma once

#include "protocol/protocol.h"

#include <cstdint>

// What the receive path took in one receive event or one flush of the reply parser: payload
// bytes for the receive area, and the replies the parser ended. The status line counts these.
struct ReceiveTaken {
    uint64_t payloadBytes = 0;
    uint64_t replies = 0;

    ReceiveTaken &operator+=(const ReceiveTaken &more) {
        payloadBytes += more.payloadBytes;
        replies += more.replies;
        return *this;
    }
    bool operator==(const ReceiveTaken &) const = default;
};

// A parser step that went from inside a frame back to waiting for one ended a reply.
inline bool endsreply(int16_t stateBefore, int16_t stateAfter) {
    return stateBefore != protocol::WaitStart && stateAfter == protocol::WaitStart;
}
