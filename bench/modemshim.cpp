// Preloaded into a peer terminal under test: a pseudo-terminal has no modem lines and no device
// node udev knows, and some terminals close the port when either lookup fails. For a
// pseudo-terminal the four modem-line calls succeed, with DSR, CTS and CD asserted and DTR and
// RTS as last set, and a udev query answers with the pseudo-terminal multiplexer's device.
// Every other call goes to the library that has it.

#include "support/modemlinecalls.h"

#include <atomic>
#include <cstdarg>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace {

using modemlinecalls::isModemLineRequest;
using modemlinecalls::isPtySlave;
using modemlinecalls::next;
using modemlinecalls::nextIoctl;
using modemlinecalls::ownLinesAfter;

std::atomic<int> g_lines{modemlinecalls::kOwnLines};

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!isModemLineRequest(request) || !isPtySlave(fd))
        return nextIoctl(fd, request, arg);
    int *value = static_cast<int *>(arg);
    if (request == TIOCMGET) {
        *value = g_lines.load() | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
        return 0;
    }
    int own = g_lines.load();
    while (!g_lines.compare_exchange_weak(own, ownLinesAfter(request, own, *value))) {
    }
    return 0;
}

// GUdev's lookup, by name: the shim does not link against it.
extern "C" void *g_udev_client_query_by_device_file(void *client, const char *device_file) {
    using QueryFn = void *(*)(void *, const char *);
    static const auto real = next<QueryFn>("g_udev_client_query_by_device_file");
    if (!real)
        return nullptr;
    struct stat info {};
    if (device_file && stat(device_file, &info) == 0 && isPtySlave(info))
        return real(client, "/dev/ptmx");
    return real(client, device_file);
}
