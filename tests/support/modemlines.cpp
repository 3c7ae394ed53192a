// Preloaded into a test that needs modem lines on a pseudo-terminal, which has none: on a
// pseudo-terminal slave the modem-line calls succeed, DTR and RTS read back as last set and DSR
// stays low, so the tool's DTR can be watched from the test. Every other call goes through.

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

std::atomic<int> g_lines{0};

bool isPtySlave(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned m = major(info.st_rdev);
    return m >= 136 && m <= 143; // the Unix 98 pseudo-terminal slaves
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static const auto real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    const bool modem =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (!modem || !isPtySlave(fd))
        return real(fd, request, arg);
    int *value = static_cast<int *>(arg);
    const int own = TIOCM_DTR | TIOCM_RTS;
    switch (request) {
    case TIOCMGET:
        *value = g_lines.load();
        break;
    case TIOCMSET:
        g_lines = *value & own;
        break;
    case TIOCMBIS:
        g_lines |= *value & own;
        break;
    default:
        g_lines &= ~(*value & own);
        break;
    }
    return 0;
}
