// Preloaded into the tool for the idle benchmark: a pseudo-terminal answers TIOCMIWAIT as the
// kernel's serial core does on a UART whose modem lines stay still, so that the tool's DSR watch
// runs as it does on a real device. The wait ends only when a signal interrupts it (EINTR); a
// hang-up does not end it. Every other call goes to the library that has it.

#include "support/modemlinecalls.h"

#include <cerrno>
#include <cstdarg>
#include <poll.h>

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (request != TIOCMIWAIT || !modemlinecalls::isPtySlave(fd))
        return modemlinecalls::nextIoctl(fd, request, arg);
    // No descriptor and no timeout: only a signal's handler ends the wait.
    ::ppoll(nullptr, 0, nullptr, nullptr);
    errno = EINTR;
    return -1;
}
