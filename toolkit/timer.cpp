/*
 * Wraps a QTimer whose active flag is the only enabled state; each timeout calls whatever callback
 * is set at that moment.
 */
#include "toolkit/timer.h"

Timer::Timer(int intervalMs, bool enabled) {
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (TimerEvent)
            TimerEvent();
    });
    setEnabled(enabled);
}

void Timer::setEnabled(bool enabled) {
    // Starting a running QTimer again would restart its current interval.
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void Timer::setInterval(int ms) {
    m_timer.setInterval(ms);
}
