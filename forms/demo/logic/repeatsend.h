#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// Sends the same thing again and again: at once, then every interval, a given number of times
// or until stopped. A turn that comes while the previous send is still going out is skipped and
// counted, so sends never pile up behind a slow line. What a send is, and whether one is still
// going out, the caller says.
class RepeatSend : public QObject {
    Q_OBJECT

public:
    static constexpr int kMinIntervalMs = 10;
    static constexpr int kMaxIntervalMs = 3'600'000;
    // One send; false when it could not be made (the port not open): the repeat ends.
    using SendOnce = std::function<bool()>;
    // The last send still has bytes that have not gone out.
    using StillSending = std::function<bool()>;

    RepeatSend(SendOnce send, StillSending stillSending, QObject *parent = nullptr);

    // Starts sending every `intervalMs`, `times` times (0: until stopped). Returns why it could
    // not start: an interval outside 10 to 3 600 000 ms, a negative count.
    std::optional<QString> start(int intervalMs, int times);
    // Ends the repeat; returns whether one ran.
    bool stop();
    bool running() const { return m_timer.isActive(); }
    int sent() const { return m_sent; }
    int skipped() const { return m_skipped; }
    int times() const { return m_times; }
    // "定时发送 3/10", "定时发送 3"; with " · 跳过 2" once a turn was skipped; "" when idle.
    QString statusText() const;

signals:
    void changed();
    // The repeat ended by itself: all its sends made, or a send that could not be made.
    void finished(const QString &why);

private:
    void turn();

    SendOnce m_send;
    StillSending m_stillSending;
    QTimer m_timer;
    int m_times = 0;
    int m_sent = 0;
    int m_skipped = 0;
};
