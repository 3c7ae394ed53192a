#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

// Tells when the last byte handed to a serial device has left its transmitter, by the driver's
// word. A UART's output queue (TIOCOUTQ) counts only the kernel's buffer, not the FIFO and shift
// register behind it, and a USB adapter holds hundreds of bytes after the kernel counts them as
// sent. The driver's own wait, tcdrain(), covers them: the 8250 family waits for its line
// status's TEMT, ftdi_sio and cp210x ask the chip whether its transmitter is empty. It runs on a
// worker thread. (TIOCSERGETLSR is no better word: ftdi_sio answers it from the chip's periodic
// status reports, up to 16 ms stale, and never sets TEMT on QEMU's FTDI model.) A driver that
// cannot tell (a pseudo-terminal, whose tcdrain returns at once) leaves the output queue as the
// only word: empty once it reads 0, which tcdrain's return is also waited for.
//
// A watch gives up when the queued bytes, and an adapter's buffer besides, had twice their line
// time and a second more: a line held back (CTS low under flow control) or a driver that never
// says so. The event loop never waits; cancel() ends a watch at once, the worker thread
// included (tcdrain is interruptible, and cancelled), so the descriptor may be closed right
// after it.
class TransmitterWatch : public QObject {
    Q_OBJECT

public:
    explicit TransmitterWatch(QObject *parent = nullptr);
    ~TransmitterWatch() override;
    TransmitterWatch(const TransmitterWatch &) = delete;
    TransmitterWatch &operator=(const TransmitterWatch &) = delete;

    // Starts watching the open descriptor `fd`, whose line takes `charTimeUs` a character; a
    // watch already running is cancelled first. finished() follows once.
    void start(int fd, qint64 charTimeUs);
    void cancel();
    bool running() const { return m_fd >= 0; }
    // The longest a watch of `queued` bytes waits for the driver's word.
    static qint64 budgetFor(qint64 queued, qint64 charTimeUs);
    // The budget of the last watch started.
    qint64 budgetMs() const { return m_budgetMs; }

signals:
    // `empty`: the transmitter is empty; false: the watch gave up after its budget.
    void finished(bool empty);

private:
    class Drain;

    void check();
    void onDrained(quint64 ticket);
    void finish(bool empty);
    qint64 queued() const;

    int m_fd = -1;
    qint64 m_charTimeUs = 0;
    quint64 m_ticket = 0;
    bool m_driverSaidEmpty = false; // tcdrain has returned
    std::unique_ptr<Drain> m_drain;
    QElapsedTimer m_since;
    qint64 m_budgetMs = 0;
    QTimer m_poll;
};
