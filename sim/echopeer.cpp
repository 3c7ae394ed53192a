#include "sim/echopeer.h"

#include <algorithm>

EchoPeer::EchoPeer(QObject *parent) : RadioLink(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &EchoPeer::sendBack);
    m_clock.start();
}

void EchoPeer::powerOn(int baud) {
    m_baud = std::max(baud, 1);
    m_pending.clear();
}

void EchoPeer::powerOff() {
    m_timer.stop();
    m_pending.clear();
}

void EchoPeer::transmit(const QByteArray &payload) {
    // Over the line to the module, over the air to the peer, and back: the peer answers once the
    // whole burst has come over the line and the air.
    const qint64 airMs = (2 * payload.size() * 10'000'000LL + m_baud - 1) / m_baud / 1000 + 5;
    const qint64 due = m_clock.elapsed() + airMs;
    m_pending.push_back({payload, m_pending.empty() ? due : std::max(due, m_pending.back().dueMs)});
    if (!m_timer.isActive())
        m_timer.start(static_cast<int>(airMs));
}

void EchoPeer::sendBack() {
    const qint64 now = m_clock.elapsed();
    while (!m_pending.empty() && m_pending.front().dueMs <= now) {
        const QByteArray payload = m_pending.front().payload;
        m_pending.pop_front();
        emit heard(payload);
    }
    if (!m_pending.empty())
        m_timer.start(static_cast<int>(m_pending.front().dueMs - now));
}
