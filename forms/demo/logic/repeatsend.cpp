/*
 * Repeats the caller's send on a timer: start() checks its limits, arms the timer and takes the
 * first turn itself, and each timeout takes another. A turn is skipped, fails and ends the repeat,
 * or counts as sent. The active timer is the only mark of a running repeat, so it is stopped
 * before listeners are told of the end.
 */
#include "forms/demo/logic/repeatsend.h"

RepeatSend::RepeatSend(SendOnce send, StillSending stillSending, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_stillSending(std::move(stillSending)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RepeatSend::turn);
}

std::optional<QString> RepeatSend::start(int intervalMs, int times) {
    if (intervalMs < kMinIntervalMs || intervalMs > kMaxIntervalMs)
        return QStringLiteral("发送间隔应在 %1 到 %2 毫秒之间。")
            .arg(kMinIntervalMs)
            .arg(kMaxIntervalMs);
    if (times < 0)
        return QStringLiteral("发送次数不能是负数（0 表示一直发送，直到停止）。");
    m_times = times;
    m_sent = 0;
    m_skipped = 0;
    // Armed before the first turn so that this turn can stop it: with `times` 1 the repeat is over
    // when turn() returns.
    m_timer.start(intervalMs);
    turn();
    if (running())
        emit changed();
    return std::nullopt;
}

bool RepeatSend::stop() {
    if (!running())
        return false;
    m_timer.stop();
    emit changed();
    return true;
}

QString RepeatSend::statusText() const {
    if (!running())
        return {};
    QString text = m_times > 0 ? QStringLiteral("定时发送 %1/%2").arg(m_sent).arg(m_times)
                               : QStringLiteral("定时发送 %1").arg(m_sent);
    if (m_skipped > 0)
        text += QStringLiteral(" · 跳过 %1").arg(m_skipped);
    return text;
}

void RepeatSend::turn() {
    // A skipped turn does not use up a send: 3 sends with 2 skips take 5 turns.
    if (m_stillSending()) {
        ++m_skipped;
        emit changed();
        return;
    }
    if (!m_send()) {
        m_timer.stop();
        emit changed();
        emit finished(QStringLiteral("定时发送已停止：串口没有打开。已发送 %1 次。").arg(m_sent));
        return;
    }
    ++m_sent;
    if (m_times > 0 && m_sent >= m_times) {
        m_timer.stop();
        emit changed();
        emit finished(
            QStringLiteral("定时发送完成：已发送 %1 次，跳过 %2 次。").arg(m_sent).arg(m_skipped));
        return;
    }
    emit changed();
}
