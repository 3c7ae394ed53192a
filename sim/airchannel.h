#pragma once

#include "sim/addressbook.h"
#include "sim/airmessage.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <list>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One module's end of a simulated radio channel shared by the tools on this machine: a local
// socket named after the channel. The first module to join serves it and relays every burst to
// the others; the others connect to it. When the serving module goes, those left take over (one
// serves, the rest connect to it); when that fails, each is alone and says so once.
class AirChannel : public QObject {
    Q_OBJECT

public:
    // How long a joining module waits for the channel's lock and for its welcome.
    static constexpr int kLockWaitMs = 3000;
    static constexpr int kWelcomeWaitMs = 3000;

    explicit AirChannel(QString name, QObject *parent = nullptr);
    ~AirChannel() override;

    QString name() const { return m_name; }
    // Joins, asking for these addresses (either may be absent); joined() tells which it got, at
    // once when this module is the first on the channel.
    void join(std::optional<uint16_t> identity, std::optional<uint16_t> destination);
    void leave();
    // A burst to every other module on the channel.
    void send(const AirMessage &burst);
    bool serving() const { return m_state == State::Serving; }
    bool alone() const { return m_state == State::Alone; }

signals:
    void joined(const addressbook::Addresses &addresses);
    void heard(const AirMessage &burst);
    // The channel could not be reached or kept; the module is alone on it now.
    void lost(const QString &why);
    // Where the channel lives, when that is not the usual place.
    void note(const QString &text);

private:
    enum class State { Off, Joining, Member, Serving, Alone };
    struct Member {
        QLocalSocket *socket = nullptr;
        AirMessageReader reader;
        std::optional<uint16_t> identity; // once welcomed
    };

    void connectOrServe();
    void readFromServer();
    void serverGone();
    void acceptMembers();
    void readFromMember(QLocalSocket *socket);
    void dropMember(QLocalSocket *socket);
    void welcome(Member &member, const AirMessage &join);
    void goAlone(const QString &why);
    void closeConnections();
    void setAddresses(const addressbook::Addresses &addresses);

    QString m_name;
    State m_state = State::Off;
    std::optional<uint16_t> m_wantIdentity;
    std::optional<uint16_t> m_wantDestination;
    std::optional<addressbook::Addresses> m_addresses;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_socket = nullptr;
    AirMessageReader m_serverReader;
    std::list<Member> m_members;
    QTimer m_welcomeTimer;
    bool m_noted = false;
};
