#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

// SIGTERM (systemd's stop) and SIGINT (Ctrl+C), taken on the event loop: the agent closes its
// port cleanly instead of ending where it stands.
class StopSignals : public QObject {
public:
    explicit StopSignals(std::function<void(int signal)> received);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    std::function<void(int)> m_received;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
