#pragma once

#include <QString>

// How far a payload send has got. A send runs from the click until the device has taken its
// last byte: the sender queues every byte at once, and at low baud rates they take minutes to
// leave. What has gone out is the total less what still waits for the device.
class SendProgress {
public:
    // A send of `total` bytes at `baud` has been queued; `pending` of them wait.
    void start(qint64 total, qint64 pending, int baud);
    // What still waits for the device now; the send ends when nothing does.
    void update(qint64 pending);
    // The user stopped the send, and `dropped` bytes were dropped before they went out.
    void stop(qint64 dropped);

    bool running() const { return m_running; }
    qint64 total() const { return m_total; }
    qint64 sent() const { return m_total - m_pending - m_dropped; }
    qint64 dropped() const { return m_dropped; }
    qint64 pending() const { return m_pending; }
    int percent() const;
    // At the baud rate, with 10 bits a byte on the line.
    qint64 secondsLeft() const;
    // "发送 45% · 剩余 12 s" while it runs; empty otherwise.
    QString text() const;

private:
    bool m_running = false;
    qint64 m_total = 0;
    qint64 m_pending = 0;
    qint64 m_dropped = 0;
    int m_baud = 0;
};
