/*
 * Keeps a send's byte counts: the total is made up of sent, dropped and pending bytes, and awaited
 * ones are the pending bytes that queue() has not yet claimed.
 */
#include "forms/demo/logic/sendprogress.h"

#include <algorithm>

void SendProgress::queue(qint64 bytes, int baud) {
    if (bytes <= 0)
        return;
    if (!running())
        *this = SendProgress{};
    // Awaited bytes are already in the total: after await(1000), queue(300) leaves 700 awaited and
    // the total at 1000.
    const qint64 wasAwaited = std::min(bytes, m_awaited);
    m_awaited -= wasAwaited;
    m_total += bytes - wasAwaited;
    m_baud = baud;
}

void SendProgress::await(qint64 bytes, int baud) {
    if (bytes <= 0)
        return;
    if (!running())
        *this = SendProgress{};
    m_total += bytes;
    m_awaited += bytes;
    m_baud = baud;
}

void SendProgress::advance(qint64 bytes) {
    m_sent += std::clamp<qint64>(bytes, 0, pending() - m_awaited);
}

void SendProgress::drop(qint64 bytes) {
    m_dropped += std::clamp<qint64>(bytes, 0, pending() - m_awaited) + m_awaited;
    m_awaited = 0;
}

int SendProgress::percent() const {
    if (m_total <= 0)
        return 100;
    // Rounded down: 100% only once the last byte is out.
    return static_cast<int>(m_sent * 100 / m_total);
}

qint64 SendProgress::secondsLeft() const {
    if (m_baud <= 0)
        return 0;
    // Rounded up: 150 bytes at 1200 baud give (1500 + 1199) / 1200 = 2 s.
    return (pending() * 10 + m_baud - 1) / m_baud;
}

QString SendProgress::text() const {
    if (!running())
        return {};
    return QStringLiteral("发送 %1% · 剩余 %2 s").arg(percent()).arg(secondsLeft());
}
