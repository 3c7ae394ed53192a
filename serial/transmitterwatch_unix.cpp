#include "serial/transmitterwatch.h"

#include <algorithm>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// The most a USB adapter holds after the kernel counts its bytes as sent (FTDI chips 128–384
// bytes, CP210x up to 640).
constexpr qint64 kAdapterBufferBytes = 1024;
constexpr qint64 kBudgetSlackMs = 1000;
// The longest wait between two looks at the line.
constexpr qint64 kLongestLookMs = 100;

} // namespace

// tcdrain() on a thread of its own. tcdrain is the thread's only cancellation point, and the
// kernel's wait in it is interruptible, so cancelling ends the wait at once; the rest of the
// thread runs with cancellation off, so it never stops inside Qt's posting of the result.
class TransmitterWatch::Drain {
public:
    Drain(TransmitterWatch *watch, int fd, quint64 ticket)
        : m_watch(watch), m_fd(fd), m_ticket(ticket) {
        m_started = ::pthread_create(&m_thread, nullptr, &Drain::run, this) == 0;
    }
    ~Drain() {
        if (!m_started)
            return;
        ::pthread_cancel(m_thread);
        ::pthread_join(m_thread, nullptr);
    }
    Drain(const Drain &) = delete;
    Drain &operator=(const Drain &) = delete;

    bool started() const { return m_started; }

private:
    static void *run(void *self) {
        const auto *drain = static_cast<const Drain *>(self);
        ::tcdrain(drain->m_fd);
        int previous = 0;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
        TransmitterWatch *watch = drain->m_watch;
        const quint64 ticket = drain->m_ticket;
        QMetaObject::invokeMethod(
            watch, [watch, ticket] { watch->onDrained(ticket); }, Qt::QueuedConnection);
        return nullptr;
    }

    TransmitterWatch *m_watch;
    int m_fd;
    quint64 m_ticket;
    pthread_t m_thread{};
    bool m_started = false;
};

TransmitterWatch::TransmitterWatch(QObject *parent) : QObject(parent) {
    m_poll.setSingleShot(true);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &TransmitterWatch::check);
}

TransmitterWatch::~TransmitterWatch() {
    cancel();
}

qint64 TransmitterWatch::budgetFor(qint64 queued, qint64 charTimeUs) {
    return 2 * (std::max<qint64>(queued, 0) + kAdapterBufferBytes) * charTimeUs / 1000 +
           kBudgetSlackMs;
}

void TransmitterWatch::start(int fd, qint64 charTimeUs) {
    cancel();
    m_fd = fd;
    m_charTimeUs = std::max<qint64>(charTimeUs, 1);
    m_driverSaidEmpty = false;
    m_budgetMs = budgetFor(queued(), m_charTimeUs);
    m_since.start();
    m_drain = std::make_unique<Drain>(this, fd, m_ticket);
    // Without a thread the output queue is the only word left.
    if (!m_drain->started()) {
        m_drain.reset();
        m_driverSaidEmpty = true;
    }
    check();
}

void TransmitterWatch::cancel() {
    m_poll.stop();
    m_drain.reset();
    m_fd = -1;
    ++m_ticket; // a result already posted by the thread is for a watch that is over
}

qint64 TransmitterWatch::queued() const {
    int count = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &count) != 0)
        return 0;
    return std::max(count, 0);
}

void TransmitterWatch::check() {
    if (!running())
        return;
    const qint64 waiting = queued();
    if (m_driverSaidEmpty && waiting == 0) {
        finish(true);
        return;
    }
    const qint64 left = m_budgetMs - m_since.elapsed();
    if (left <= 0) {
        finish(false);
        return;
    }
    // The worker thread's result comes by itself; until then only the budget needs a look.
    qint64 nextMs = left;
    if (m_driverSaidEmpty)
        nextMs = std::clamp<qint64>((std::max<qint64>(waiting, 1) * m_charTimeUs + 999) / 1000, 1,
                                    kLongestLookMs);
    m_poll.start(static_cast<int>(std::min(nextMs, left)));
}

void TransmitterWatch::onDrained(quint64 ticket) {
    if (ticket != m_ticket || !running())
        return;
    m_drain.reset();
    m_driverSaidEmpty = true;
    check();
}

void TransmitterWatch::finish(bool empty) {
    cancel();
    emit finished(empty);
}
