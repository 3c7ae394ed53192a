#include "serial/dsrwatch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/ioctl.h>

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
        while (!waiter->m_stop) {
            if (::ioctl(waiter->m_fd, TIOCMIWAIT, TIOCM_DSR) == 0) {
                if (waiter->m_stop)
                    break;
                DsrWatch *watch = waiter->m_watch;
                const quint64 ticket = waiter->m_ticket;
                QMetaObject::invokeMethod(
                    watch,
                    [watch, ticket] {
                        if (ticket == watch->m_ticket)
                            emit watch->changed();
                    },
                    Qt::QueuedConnection);
            } else if (errno != EINTR) {
                break; // the driver cannot wait for modem lines, or the device went away
            }
        }
        waiter->m_done = true;
        return nullptr;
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
