#pragma once

#include <QObject>
#include <memory>

// Tells when the DSR line of an open serial device changes, costing nothing while it is still: a
// worker thread waits in the driver for a change of DSR (TIOCMIWAIT, which the serial core and
// the USB serial drivers answer) and posts each one to the owner's thread. A driver that cannot
// wait so (a pseudo-terminal) ends the watch at once; DSR is then read only when something else
// happens. A second thread sleeps in poll() until the descriptor hangs up, as it does when the
// device goes away, and then makes the worker leave the driver, whose removal waits for it.
// stop() ends the driver's wait at once (a signal of the watch's own interrupts it), so the
// descriptor may be closed right after it.
class DsrWatch : public QObject {
    Q_OBJECT

public:
    explicit DsrWatch(QObject *parent = nullptr);
    ~DsrWatch() override;
    DsrWatch(const DsrWatch &) = delete;
    DsrWatch &operator=(const DsrWatch &) = delete;

    // Watches the open descriptor `fd`; a watch already running is stopped first.
    void start(int fd);
    void stop();

signals:
    // DSR changed at least once since the last signal: read it again.
    void changed();

private:
    class Waiter;

    std::unique_ptr<Waiter> m_waiter;
    quint64 m_ticket = 0;
};
