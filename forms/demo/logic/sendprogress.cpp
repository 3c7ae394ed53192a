#include "forms/demo/logic/sendprogress.h"

#include <algorithm>

void SendProgress::start(qint64 total, qint64 pending, int baud) {
    m_total = std::max<qint64>(total, 0);
    m_baud = baud;
    m_dropped = 0;
    m_running = false;
    update(pending);
}

void SendProgress::update(qint64 pending) {
    m_pending = std::clamp<qint64>(pending, 0, m_total - m_dropped);
    m_running = m_pending > 0;
}

void SendProgress::stop(qint64 dropped) {
    m_dropped = std::clamp<qint64>(dropped, 0, m_total);
    m_pending = 0;
    m_running = false;
}

int SendProgress::percent() const {
    if (m_total <= 0)
        return 100;
    // Rounded down: 100% only once the last byte is out.
    return static_cast<int>(sent() * 100 / m_total);
}

qint64 SendProgress::secondsLeft() const {
    if (m_baud <= 0)
        return 0;
    return (m_pending * 10 + m_baud - 1) / m_baud;
}

QString SendProgress::text() const {
    if (!m_running)
        return {};
    return QStringLiteral("发送 %1% · 剩余 %2 s").arg(percent()).arg(secondsLeft());
}
