#pragma once

#include <QTimer>
#include <functional>

// A timer control: while Enabled, raises Timer every Interval milliseconds on the UI thread.
class Timer {
public:
    explicit Timer(int intervalMs, bool enabled = false);

    bool Enabled() const { return m_timer.isActive(); }
    void setEnabled(bool enabled);
    int Interval() const { return m_timer.interval(); }
    void setInterval(int ms);

    std::function<void()> TimerEvent;

private:
    QTimer m_timer;
};
