#pragma once

#include <QString>

// How far the payload being sent has got. The sender hands every byte to the port at once, and
// at low baud rates they take minutes to leave; a send clicked while one runs joins it, so that
// the progress, the time left and a stop cover everything queued. It runs from its first byte
// queued until every byte queued has gone out or been dropped.
class SendProgress {
public:
    // More payload queued, at `baud`: joins the send that runs, or begins a new one. Bytes
    // awaited are taken first.
    void queue(qint64 bytes, int baud);
    // Payload that will be queued later (the part of a file not yet read): counted from now, so
    // that the progress and a stop cover the whole of it.
    void await(qint64 bytes, int baud);
    // Queued bytes that went out on the line.
    void advance(qint64 bytes);
    // Queued bytes that will never go out (stopped, or cut by the port's closing); at most
    // what still waits. The bytes awaited will never be queued now, and are dropped with them.
    void drop(qint64 bytes);

    bool running() const { return pending() > 0; }
    qint64 total() const { return m_total; }
    qint64 sent() const { return m_sent; }
    qint64 dropped() const { return m_dropped; }
    qint64 pending() const { return m_total - m_sent - m_dropped; }
    qint64 awaited() const { return m_awaited; }
    int percent() const;
    // At the baud rate, with 10 bits a byte on the line.
    qint64 secondsLeft() const;
    // "发送 45% · 剩余 12 s" while it runs; empty otherwise.
    QString text() const;

private:
    qint64 m_total = 0;
    qint64 m_sent = 0;
    qint64 m_dropped = 0;
    qint64 m_awaited = 0;
    int m_baud = 0;
};
