// Preloaded into qemu: gives the host pseudo-terminals behind the guest's serial ports what a
// real line has. For a slave listed in the shared file named by UART_VM_LINES:
//   TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC  DTR and RTS as the guest set them (every change kept
//                                        with the time), DSR/CTS/CD as the far end drives them
//   tcsetattr                            the guest's baud rate and frame set the line's pace
//   write, writev                        one byte per character time; EAGAIN while the line is
//                                        busy, as a full transmitter is
//   poll, ppoll                          POLLOUT only once the line is free again
// so that the emulated UART holds bytes as a real one does and its driver waits as on a real
// line. Every other descriptor goes straight to the C library.

#include "support/modemlinecalls.h"
#include "uartvm/linestate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using modemlinecalls::next;

linestate::Shared *shared() {
    static linestate::Shared *const mapped = []() -> linestate::Shared * {
        const char *path = getenv("UART_VM_LINES");
        if (!path)
            return nullptr;
        static const auto realOpen = next<int (*)(const char *, int, ...)>("open");
        const int fd = realOpen(path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        void *p =
            mmap(nullptr, sizeof(linestate::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<linestate::Shared *>(p);
    }();
    return mapped;
}

// The line behind `fd`, or null.
linestate::Line *lineOf(int fd) {
    linestate::Shared *s = shared();
    if (!s || fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return nullptr;
    for (linestate::Line &line : s->lines)
        if (line.slave.load() != 0 && line.slave.load() == info.st_rdev)
            return &line;
    return nullptr;
}

// When each line may take its next byte (CLOCK_MONOTONIC, µs).
std::atomic<int64_t> g_freeAtUs[linestate::kLines];

std::atomic<int64_t> &freeAt(linestate::Line *line) {
    return g_freeAtUs[line - shared()->lines];
}

int64_t busyForUs(linestate::Line *line) {
    return std::max<int64_t>(0, freeAt(line).load() - linestate::nowUs());
}

void setOwnLines(linestate::Line *line, int lines) {
    if (line->ownLines.exchange(lines) == lines)
        return;
    const uint32_t n = line->changes.load();
    line->changed[n % linestate::kChangesKept] = {linestate::nowUs(), lines};
    line->changes.store(n + 1, std::memory_order_release);
}

// Takes the first byte of a write to a free line and keeps the line busy for its time.
template <class Write> ssize_t paced(linestate::Line *line, Write write) {
    if (busyForUs(line) > 0) {
        errno = EAGAIN;
        return -1;
    }
    const ssize_t n = write();
    if (n > 0)
        freeAt(line) = linestate::nowUs() + std::max(1, line->charTimeUs.load());
    return n;
}

// Takes POLLOUT off the busy lines' entries and shortens the wait to when the first is free.
struct PollGate {
    static constexpr int kMaxFds = 1024;
    short requested[kMaxFds]{};
    bool gated = false;
    int64_t waitUs = -1;

    void close(pollfd *fds, nfds_t n) {
        for (nfds_t i = 0; i < n && i < kMaxFds; ++i) {
            requested[i] = fds[i].events;
            if (!(fds[i].events & POLLOUT))
                continue;
            linestate::Line *line = lineOf(fds[i].fd);
            if (!line)
                continue;
            const int64_t busy = busyForUs(line);
            if (busy == 0)
                continue;
            fds[i].events &= ~POLLOUT;
            gated = true;
            waitUs = waitUs < 0 ? busy : std::min(waitUs, busy);
        }
    }
    void reopen(pollfd *fds, nfds_t n) const {
        if (!gated)
            return;
        for (nfds_t i = 0; i < n && i < kMaxFds; ++i)
            fds[i].events = requested[i];
    }
};

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    linestate::Line *line = modemlinecalls::isModemLineRequest(request) ? lineOf(fd) : nullptr;
    if (!line)
        return modemlinecalls::nextIoctl(fd, request, arg);
    int *value = static_cast<int *>(arg);
    const int own = line->ownLines.load();
    if (request == TIOCMGET)
        *value = own | line->peerLines.load();
    else
        setOwnLines(line, modemlinecalls::ownLinesAfter(request, own, *value));
    return 0;
}

extern "C" int tcsetattr(int fd, int actions, const termios *t) {
    static const auto real = next<int (*)(int, int, const termios *)>("tcsetattr");
    const int result = real(fd, actions, t);
    linestate::Line *line = result == 0 ? lineOf(fd) : nullptr;
    if (line) {
        const speed_t speed = cfgetospeed(t);
        static constexpr struct {
            speed_t code;
            int baud;
        } kSpeeds[] = {{B300, 300},     {B600, 600},      {B1200, 1200},   {B2400, 2400},
                       {B4800, 4800},   {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                       {B57600, 57600}, {B115200, 115200}};
        for (const auto &s : kSpeeds)
            if (s.code == speed)
                line->charTimeUs =
                    int(int64_t(linestate::bitsPerCharacter(*t)) * 1'000'000 / s.baud);
    }
    return result;
}

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    linestate::Line *line = count > 0 ? lineOf(fd) : nullptr;
    if (!line)
        return real(fd, buffer, count);
    return paced(line, [&] { return real(fd, buffer, 1); });
}

extern "C" ssize_t writev(int fd, const iovec *iov, int count) {
    static const auto real = next<ssize_t (*)(int, const iovec *, int)>("writev");
    linestate::Line *line = lineOf(fd);
    const iovec *first =
        std::find_if(iov, iov + std::max(count, 0), [](const iovec &v) { return v.iov_len > 0; });
    if (!line || first == iov + std::max(count, 0))
        return real(fd, iov, count);
    static const auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
    return paced(line, [&] { return realWrite(fd, first->iov_base, 1); });
}

extern "C" int poll(pollfd *fds, nfds_t n, int timeoutMs) {
    static const auto real = next<int (*)(pollfd *, nfds_t, int)>("poll");
    PollGate gate;
    gate.close(fds, n);
    if (gate.gated) {
        const int waitMs = int((gate.waitUs + 999) / 1000);
        timeoutMs = timeoutMs < 0 ? waitMs : std::min(timeoutMs, waitMs);
    }
    const int result = real(fds, n, timeoutMs);
    gate.reopen(fds, n);
    return result;
}

extern "C" int ppoll(pollfd *fds, nfds_t n, const timespec *timeout, const sigset_t *mask) {
    static const auto real =
        next<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>("ppoll");
    PollGate gate;
    gate.close(fds, n);
    timespec shortened{};
    if (gate.gated) {
        int64_t waitUs = gate.waitUs;
        if (timeout)
            waitUs = std::min<int64_t>(waitUs, int64_t(timeout->tv_sec) * 1'000'000 +
                                                   timeout->tv_nsec / 1000);
        shortened = {time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
        timeout = &shortened;
    }
    const int result = real(fds, n, timeout, mask);
    gate.reopen(fds, n);
    return result;
}
