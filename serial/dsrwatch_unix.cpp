#include "serial/dsrwatch.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Interrupts a waiter's TIOCMIWAIT. A real-time signal nobody else here uses, with a handler that
// does nothing and no SA_RESTART, so that the driver's wait returns EINTR.
int wakeSignal() {
    static const int number = [] {
        const int signal = SIGRTMIN + 5;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        return signal;
    }();
    return number;
}

// The driver's count of DSR changes, or -1 when it keeps none.
long dsrChanges(int fd) {
    serial_icounter_struct counts{};
    return ::ioctl(fd, TIOCGICOUNT, &counts) == 0 ? counts.dsr : -1;
}

// A device that went away (its driver unbound, the adapter pulled) hangs up the descriptor.
bool hungUp(int fd) {
    pollfd entry{fd, 0, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

// Two threads, neither of which wakes while the line is still: the waiter, in the driver's wait
// for a change of DSR, and the guard, in poll() for the descriptor's hang-up. The serial core's
// TIOCMIWAIT does not return when the device goes away, and the removal waits for every such
// waiter to leave; but it hangs up the descriptor first, which wakes the guard, and the guard
// then interrupts the waiter. Neither needs the owner's thread, which may be the one that removes
// the device. The waiter posts through the watch only with a ticket that stop() has not made
// stale.
class DsrWatch::Waiter {
public:
    Waiter(DsrWatch *watch, int fd, quint64 ticket) : m_watch(watch), m_fd(fd), m_ticket(ticket) {
        wakeSignal();
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            return; // no guard, so no waiter: it could hold up the device's removal
        m_started = ::pthread_create(&m_thread, nullptr, &Waiter::run, this) == 0;
        if (m_started)
            m_guarded = ::pthread_create(&m_guard, nullptr, &Waiter::guard, this) == 0;
        if (m_started && !m_guarded)
            end();
    }
    ~Waiter() {
        if (m_guarded) {
            m_stop = true;
            wakeGuard();
            ::pthread_join(m_guard, nullptr); // the guard interrupts the waiter until it is out
            ::pthread_join(m_thread, nullptr);
        }
        if (m_wake >= 0)
            ::close(m_wake);
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

private:
    static void *run(void *self) {
        auto *waiter = static_cast<Waiter *>(self);
        long counted = dsrChanges(waiter->m_fd);
        while (!waiter->m_stop) {
            const bool changed = ::ioctl(waiter->m_fd, TIOCMIWAIT, TIOCM_DSR) == 0;
            if (!changed && (errno != EINTR || hungUp(waiter->m_fd)))
                break; // the driver cannot wait for modem lines, or the device went away
            // A change between two waits is seen only in the driver's count.
            const long now = dsrChanges(waiter->m_fd);
            if ((changed || now != counted) && !waiter->m_stop)
                waiter->post();
            counted = now;
        }
        waiter->m_done = true;
        waiter->wakeGuard(); // a waiter that left by itself needs no guard
        return nullptr;
    }

    static void *guard(void *self) {
        auto *waiter = static_cast<Waiter *>(self);
        std::array<pollfd, 2> entries{{{waiter->m_fd, 0, 0}, {waiter->m_wake, POLLIN, 0}}};
        while (::poll(entries.data(), entries.size(), -1) < 0 && errno == EINTR) {
        }
        waiter->interruptUntilDone();
        return nullptr;
    }

    // A signal that comes before the waiter is in the driver's wait is lost: send until it is out.
    void interruptUntilDone() {
        const timespec pause{0, 200'000};
        while (!m_done) {
            ::pthread_kill(m_thread, wakeSignal());
            ::nanosleep(&pause, nullptr);
        }
    }

    // Ends a waiter that has no guard.
    void end() {
        m_stop = true;
        interruptUntilDone();
        ::pthread_join(m_thread, nullptr);
        m_started = false;
    }

    void wakeGuard() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }

    void post() {
        DsrWatch *watch = m_watch;
        const quint64 ticket = m_ticket;
        QMetaObject::invokeMethod(
            watch,
            [watch, ticket] {
                if (ticket == watch->m_ticket)
                    emit watch->changed();
            },
            Qt::QueuedConnection);
    }

    DsrWatch *m_watch;
    int m_fd;
    quint64 m_ticket;
    int m_wake = -1; // written to wake the guard: the watch stops, or the waiter left
    pthread_t m_thread{};
    pthread_t m_guard{};
    bool m_started = false;
    bool m_guarded = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
};

DsrWatch::DsrWatch(QObject *parent) : QObject(parent) {}

DsrWatch::~DsrWatch() {
    stop();
}

void DsrWatch::start(int fd) {
    stop();
    m_waiter = std::make_unique<Waiter>(this, fd, m_ticket);
}

void DsrWatch::stop() {
    m_waiter.reset();
    ++m_ticket; // a change already posted by the thread is for a watch that is over
}
