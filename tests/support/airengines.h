#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// The engines a simulated channel runs on, started and stopped by the tests themselves.

// A dbus-daemon of the session kind, on an abstract socket: its address has no folder in it, so
// no length of the temporary folder's name can make it too long for a socket.
class BusDaemon {
public:
    enum Listen { AbstractSocket, AddressFromConfig };
    // `configFile` replaces the session configuration; `asUser` (a uid) runs it as another user;
    // AddressFromConfig listens where the configuration says.
    explicit BusDaemon(const QString &configFile = QString(), int asUser = -1,
                       Listen listen = AbstractSocket);
    ~BusDaemon();
    BusDaemon(const BusDaemon &) = delete;
    BusDaemon &operator=(const BusDaemon &) = delete;

    bool isRunning() const {
        return m_process.state() == QProcess::Running && !m_address.isEmpty();
    }
    QString address() const { return m_address; }
    qint64 pid() const { return m_process.processId(); }
    // Makes it the session bus of this process and of those it starts.
    void useAsSessionBus() const;
    // Ends it at once (SIGKILL), as a crash would; start() brings it back at the same address
    // (with a new guid: a client that is to reach it again uses the address without it).
    void kill();
    bool start();

private:
    QStringList m_arguments;
    int m_asUser = -1;
    QProcess m_process;
    QString m_address;
};

// A mosquitto broker on a loopback port of its own, its configuration and files in `folder`.
class MqttBroker {
public:
    // `config` adds to the listener line (allow_anonymous, password_file, certificates ...).
    MqttBroker(QString folder, QString config);
    ~MqttBroker();
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    // Starts it (again, on the same port); false when it does not come up.
    bool start();
    // Ends it as a service manager would (SIGTERM): it saves what it keeps, then exits.
    void stop();
    // Ends it at once (SIGKILL), as a crash or the OOM killer would: what it held is gone.
    void kill();
    // Runs it in the network namespace `netns`, listening on `address` there (before start()).
    void runIn(const QString &netns, const QString &address) {
        m_netns = netns;
        m_host = address;
    }
    QString host() const { return m_host; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString log() const;

private:
    QString m_folder;
    QString m_config;
    QString m_netns;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 0;
    QProcess m_process;
};

// The uid of a user without privileges to run a second user's programs as, or -1 when this
// process cannot (it is not root, or there is no such user).
int otherUser();
// Makes the process `process` will start end with this one, however this one ends (a crash, a
// timeout's kill), and, for a uid of 0 or more, run as that user (and its group).
void tieToThisProcess(QProcess &process, int uid = -1);
