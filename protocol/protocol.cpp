/*
 * Looks codes and parser states up in the constant tables; the pointers returned stay valid
 * throughout, and a value without an entry, such as WaitStart, gives nullptr.
 */
#include "protocol/protocol.h"

namespace protocol {

const Query *queryByCode(uint8_t code) {
    for (const Query &q : kQueries)
        if (q.code == code)
            return &q;
    return nullptr;
}

const Query *queryByState(int16_t state) {
    for (const Query &q : kQueries)
        if (q.state == state)
            return &q;
    return nullptr;
}

const Status *statusByCode(uint8_t code) {
    for (const Status &s : kStatuses)
        if (s.code == code)
            return &s;
    return nullptr;
}

} // namespace protocol
