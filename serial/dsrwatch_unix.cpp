#include "serial/dsrwatch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

// C libraries before glibc 2.35 name the thread's field only by its union member.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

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

// Wakes the calling thread with wakeSignal() every quarter second while it lives. The serial
// core's TIOCMIWAIT does not return when the device goes away, and its removal waits for every
// such waiter to leave, so the waiter must look for a hang-up by itself, without the owner.
class WakeTimer {
public:
    WakeTimer() {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event.sigev_notify_thread_id = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            return;
        m_created = true;
        const itimerspec period{{0, 250'000'000}, {0, 250'000'000}};
        ::timer_settime(m_timer, 0, &period, nullptr);
    }
    ~WakeTimer() {
        if (m_created)
            ::timer_delete(m_timer);
    }
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

private:
    timer_t m_timer{};
    bool m_created = false;
};

} // namespace

// The thread that waits in the driver. It posts through the watch only with a ticket that
// stop() has not made stale.
class DsrWatch::Waiter {
public:
    Waiter(DsrWatch *watch, int fd, quint64 ticket) : m_watch(watch), m_fd(fd), m_ticket(ticket) {
        wakeSignal();
        m_started = ::pthread_create(&m_thread, nullptr, &Waiter::run, this) == 0;
    }
    ~Waiter() {
        if (!m_started)
            return;
        m_stop = true;
        // A signal that comes before the thread is in the driver's wait is lost: send until the
        // thread is out.
        const timespec pause{0, 200'000};
        while (!m_done) {
            ::pthread_kill(m_thread, wakeSignal());
            ::nanosleep(&pause, nullptr);
        }
        ::pthread_join(m_thread, nullptr);
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

private:
    static void *run(void *self) {
        auto *waiter = static_cast<Waiter *>(self);
        {
            const WakeTimer timer;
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
        }
        waiter->m_done = true;
        return nullptr;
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
    pthread_t m_thread{};
    bool m_started = false;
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
