#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace startup {

// SIGTERM (a logout, kill), SIGINT (Ctrl+C in the terminal that started the tool) and SIGHUP
// (that terminal closed), taken on the event loop instead of ending the process where it
// stands: `received` runs there with the signal's number. A second one of them, once the first
// has come, ends the tool at once as it would have without this.
class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void(int signal)> received);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString name(int signal);

private:
    void readSignals();

    std::function<void(int)> m_received;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace startup
