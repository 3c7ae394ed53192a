// Interposes the system calls through which QSerialPort drives a device, for one registered
// pseudo-terminal slave (uartshim::state().slave), so that it behaves as a UART would:
//   TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC  DTR and RTS as last set, DSR/CTS/CD from the counterpart;
//                                        every change of DTR is logged with the time and with
//                                        how many bytes the counterpart had read
//   TIOCOUTQ                             bytes written to the slave and not yet read, less those
//                                        the driver holds beyond its queue (State::hiddenBytes)
//   TCSBRK with 1 (tcdrain)              waits until the counterpart has read them all (or, for
//                                        a driver that cannot tell, returns at once)
//   TCFLSH of the output, tcflush()      what waits is dropped, but for the hidden bytes: the
//                                        count, and (by the counterpart) what the
//                                        pseudo-terminal still holds
//   TCXONC, tcflow()                     TCOOFF suspends the queue (what the transmitter holds,
//                                        the hidden bytes, still goes), TCOON resumes it
//   TIOCMIWAIT                           waits until one of the counterpart's lines asked for
//                                        changes; a signal ends the wait with EINTR
// tcdrain(), tcflush() and tcflow() are wrapped too: the C library makes their system calls
// itself.
// and open() of a chosen device can fail with a chosen errno, as an empty UART slot's does.
// Linked into a test program the definitions here come before the C library's in the dynamic
// linker's search, as a preloaded library's would, and they forward to the next definition
// (AddressSanitizer's or valgrind's wrapper, then the C library).

#include "support/uartshim.h"

#include "support/modemlinecalls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace uartshim {

State &state() {
    static State s;
    return s;
}

int64_t nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void bytesTaken(int64_t count) {
    state().read += count;
}

} // namespace uartshim

namespace {

using modemlinecalls::next;
using uartshim::state;

dev_t deviceOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return 0;
    return info.st_rdev;
}

bool isSlave(int fd) {
    const dev_t slave = state().slave.load();
    return slave != 0 && fd >= 0 && deviceOf(fd) == slave;
}

bool failsToOpen(const char *path) {
    const dev_t failing = state().failOpenDevice.load();
    if (failing == 0 || !path)
        return false;
    struct stat info {};
    return stat(path, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == failing;
}

void setOwnLines(int lines) {
    const int before = state().ownLines.exchange(lines);
    if ((before ^ lines) & TIOCM_DTR) {
        const std::lock_guard lock(state().mutex);
        state().dtrChanges.push_back(
            {uartshim::nowUs(), (lines & TIOCM_DTR) != 0, state().read.load()});
    }
}

int modemLines(unsigned long request, int *value) {
    const int own = state().ownLines.load();
    if (request == TIOCMGET)
        *value = own | state().peerLines.load();
    else
        setOwnLines(modemlinecalls::ownLinesAfter(request, own, *value));
    return 0;
}

int64_t unread() {
    return std::max<int64_t>(0, state().written.load() - state().read.load());
}

void waitUntilTaken() {
    while (state().drainWaits.load() && unread() > 0 && state().slave.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A UART's flush empties its transmit buffer but for what the driver holds beyond its queue
// (its FIFO); a pseudo-terminal keeps what it holds, so the bytes waiting at the master are taken
// here, at once, before the program writes anything after the flush.
void flushed(int queue) {
    if (queue != TCOFLUSH && queue != TCIOFLUSH)
        return;
    const std::lock_guard lock(state().line);
    std::string waiting = state().transmitter;
    char chunk[4096];
    ssize_t n = 0;
    while (state().master >= 0 && (n = ::read(state().master, chunk, sizeof chunk)) > 0)
        waiting.append(chunk, static_cast<size_t>(n));
    // Suspended, the transmitter holds what is left of the FIFO: the rest is the queue.
    const size_t kept = state().outputStopped ? state().transmitter.size()
                                              : size_t(state().hiddenBytes.load());
    waiting.resize(std::min(waiting.size(), kept));
    state().transmitter = waiting;
    state().stoppedQueue = 0;
    state().written = state().read.load() + static_cast<int64_t>(waiting.size());
    ++state().outputFlushes;
}

// What TIOCOUTQ counts: the queue behind the transmitter.
int64_t queued() {
    const std::lock_guard lock(state().line);
    if (state().outputStopped)
        return state().stoppedQueue;
    return std::max<int64_t>(0, unread() - state().hiddenBytes.load());
}

// The line takes its next byte off the queue before the count is returned (a character time at
// most, unless the queue stands still).
void lagBehindTheLine(int64_t queue) {
    const int64_t before = state().read.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (queue > 0 && state().read.load() == before && std::chrono::steady_clock::now() < until) {
        {
            const std::lock_guard lock(state().line);
            if (state().outputStopped)
                return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// A UART's tcflow(): suspended, its transmitter sends what it holds (the FIFO, taken out of the
// master here) and the queue waits.
void outputFlow(int action) {
    const std::lock_guard lock(state().line);
    if (action == TCOON) {
        state().outputStopped = false;
        return;
    }
    if (action != TCOOFF || state().outputStopped)
        return;
    const int64_t waiting = unread();
    const int64_t queue = std::max<int64_t>(0, waiting - state().hiddenBytes.load());
    int64_t missing = waiting - queue - static_cast<int64_t>(state().transmitter.size());
    char chunk[256];
    while (missing > 0 && state().master >= 0) {
        const ssize_t n = ::read(state().master, chunk,
                                 static_cast<size_t>(std::min<int64_t>(missing, sizeof chunk)));
        if (n <= 0)
            break;
        state().transmitter.append(chunk, static_cast<size_t>(n));
        missing -= n;
    }
    state().stoppedQueue = queue;
    state().outputStopped = true;
}

// As a UART's driver waits for a change of the modem lines in `mask`. The counterpart holds
// each level for a millisecond at least, so comparing levels sees every change.
int waitForLines(int mask) {
    struct Waiting {
        Waiting() {
            ++state().modemWaits;
            ++state().modemWaitsBegun;
        }
        ~Waiting() { --state().modemWaits; }
        Waiting(const Waiting &) = delete;
        Waiting &operator=(const Waiting &) = delete;
    } waiting;
    const int before = state().peerLines.load() & mask;
    const timespec pause{0, 1'000'000};
    while (state().slave.load() != 0) {
        if ((state().peerLines.load() & mask) != before)
            return 0;
        if (::nanosleep(&pause, nullptr) != 0 && errno == EINTR)
            return -1;
    }
    errno = EIO;
    return -1;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    const bool ours = modemlinecalls::isModemLineRequest(request) || request == TIOCOUTQ ||
                      request == TCSBRK || request == TCFLSH || request == TCXONC ||
                      request == TIOCMIWAIT;
    if (!ours || !isSlave(fd))
        return modemlinecalls::nextIoctl(fd, request, arg);
    switch (request) {
    case TIOCOUTQ: {
        const int64_t queue = queued();
        *static_cast<int *>(arg) = static_cast<int>(queue);
        if (state().countLags.load())
            lagBehindTheLine(queue);
        return 0;
    }
    case TCSBRK:
        if (reinterpret_cast<intptr_t>(arg) != 1)
            return modemlinecalls::nextIoctl(fd, request, arg);
        waitUntilTaken();
        return 0;
    case TCXONC: {
        const int result = modemlinecalls::nextIoctl(fd, request, arg);
        if (result == 0)
            outputFlow(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
        return result;
    }
    case TIOCMIWAIT:
        return waitForLines(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
    case TCFLSH: {
        const int result = modemlinecalls::nextIoctl(fd, request, arg);
        if (result == 0)
            flushed(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
        return result;
    }
    default:
        return modemLines(request, static_cast<int *>(arg));
    }
}

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t n = real(fd, buffer, count);
    if (n > 0 && isSlave(fd))
        state().written += n;
    return n;
}

namespace {

template <class Fn> int openUnlessFailing(const char *path, Fn call) {
    if (failsToOpen(path)) {
        errno = state().failOpenErrno.load();
        return -1;
    }
    return call();
}

} // namespace

extern "C" int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    return openUnlessFailing(path, [&] { return real(path, flags, mode); });
}

extern "C" int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    return openUnlessFailing(path, [&] { return real(path, flags, mode); });
}

extern "C" int tcdrain(int fd) {
    static const auto real = next<int (*)(int)>("tcdrain");
    if (!isSlave(fd))
        return real(fd);
    waitUntilTaken();
    return 0;
}

extern "C" int tcflush(int fd, int queue) {
    static const auto real = next<int (*)(int, int)>("tcflush");
    const int result = real(fd, queue);
    if (result == 0 && isSlave(fd))
        flushed(queue);
    return result;
}

extern "C" int tcflow(int fd, int action) {
    static const auto real = next<int (*)(int, int)>("tcflow");
    const int result = real(fd, action);
    if (result == 0 && isSlave(fd))
        outputFlow(action);
    return result;
}
