#pragma once

// What the interposing shims share: the next definition of a call, and the modem-line requests
// a pseudo-terminal refuses, worked out on the lines the shim keeps for it. Qt-free, since one
// shim is preloaded into programs that may not use Qt.

#include <dlfcn.h>
#include <sys/ioctl.h>

namespace modemlinecalls {

// The definition of `name` that the interposed one hides: AddressSanitizer's or valgrind's
// wrapper, or the C library's.
template <class Fn> Fn next(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The lines the port's own side sets; the others are the far side's.
constexpr int kOwnLines = TIOCM_DTR | TIOCM_RTS;

inline bool isModemLineRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

// The own lines after a TIOCMSET, TIOCMBIS or TIOCMBIC with `value`, from `own`.
inline int ownLinesAfter(unsigned long request, int own, int value) {
    switch (request) {
    case TIOCMSET:
        return value & kOwnLines;
    case TIOCMBIS:
        return (own | value) & kOwnLines;
    default: // TIOCMBIC
        return own & ~value & kOwnLines;
    }
}

} // namespace modemlinecalls
