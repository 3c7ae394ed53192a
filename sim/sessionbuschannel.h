#pragma once

#include "sim/airchannel.h"

#include <QDBusMessage>
#include <QTimer>
#include <memory>

// A channel on the user's session bus. Each module is a connection of its own; a burst is a
// signal that every module of the channel matches (its first argument is the channel's name),
// so the bus daemon relays it, and being the user's own bus it lets no other user in. The
// identities of the modules that asked for none are bus names the modules own while they are on
// the channel: the daemon gives each name to one connection and takes it back when that goes.
//
// A bus that cannot be reached, or that goes away, is told once; the module works alone
// (bursts sent meanwhile reach no module, and are counted) and joins again after 0.5 s, 1 s,
// 2 s ... up to 30 s, with the addresses it had; being back is told with what was lost.
class SessionBusChannel : public AirChannel {
    Q_OBJECT

public:
    static constexpr const char *kPath = "/org/radiodemo/Air";
    static constexpr const char *kInterface = "org.radiodemo.Air";
    // How often a module on the bus looks whether its connection still stands.
    static constexpr int kWatchMs = 500;
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30'000;

    explicit SessionBusChannel(QString name, QObject *parent = nullptr);
    ~SessionBusChannel() override;

    QString name() const override { return m_name; }
    void join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) override;
    void leave() override;
    void send(const AirMessage &burst) override;
    bool alone() const override { return m_alone; }
    // The user's own bus is a local socket: its modules are on this machine.
    bool sharesClock() const override { return true; }

    // The bus name that marks `identity` taken on this channel.
    QString identityName(uint16_t identity) const;

private slots:
    void onBurst(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    struct Connecting;
    void connectBus();
    void disconnectBus();
    void connected(const QString &connectionName, const QString &problem);
    void claim(uint16_t identity, bool asked);
    void goAlone(const QString &why);

    QString m_name;
    QString m_connectionName; // empty while off the bus, and while connecting
    std::shared_ptr<Connecting> m_connecting;
    bool m_alone = false;
    std::optional<uint16_t> m_wantIdentity;
    std::optional<uint16_t> m_wantDestination;
    bool m_joined = false; // addresses given since join()
    int m_candidate = 0;   // of the pair identities, the one asked for last
    int m_generation = 0;  // answers to an earlier join are left unread
    QTimer m_watch;
    QTimer m_retry;
    int m_retryMs = kFirstRetryMs;
    std::optional<uint16_t> m_identity; // the one it got, kept over a break
    bool m_down = false;                // lost() told, back() not yet
    qint64 m_lostBursts = 0;            // sent while alone, this outage
    qint64 m_lostBytes = 0;
};
