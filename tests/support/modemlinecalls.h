#pragma once

// What the interposing shims share: the next definition of a call, and the modem-line requests
// a pseudo-terminal refuses, worked out on the lines the shim keeps for it. Qt-free, since one
// shim is preloaded into programs that may not use Qt.

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace modemlinecalls {

// The definition of `name` that the interposed one hides: AddressSanitizer's or valgrind's
// wrapper, or the C library's.
template <class Fn> Fn next(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using IoctlFn = int (*)(int, unsigned long, ...);

// The ioctl an interposed one hides, for the requests it leaves alone. Every request the shims
// take has one pointer argument, or none.
inline int nextIoctl(int fd, unsigned long request, void *arg) {
    static const auto real = next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

// A Unix 98 pseudo-terminal's slave side, the device the tests and benchmarks open.
inline bool isPtySlave(const struct stat &info) {
    const unsigned m = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && m >= 136 && m <= 143;
}
inline bool isPtySlave(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && isPtySlave(info);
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
