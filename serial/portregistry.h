#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class PortBackend;

// Which port a port number reaches. On Windows port N is COMN. On Linux it is /dev/ttyS(N-1)
// unless mapped ("--com 2=/dev/ttyUSB0", or "2=sim" for the simulated module).
class PortRegistry {
public:
    using Factory = std::function<std::unique_ptr<PortBackend>()>;

    PortRegistry();
    ~PortRegistry();

    static PortRegistry &instance();

    // The device path, or the name of a kind of port ("sim"), that port N reaches.
    QString targetOf(int16_t port) const;
    void map(int16_t port, const QString &target);
    // Takes "N=target" arguments; returns what it could not read, one message per argument.
    QStringList mapArguments(const QStringList &arguments);
    void registerKind(const QString &kind, Factory factory);
    // Puts a backend of the caller's behind port N (tests).
    void setBackend(int16_t port, std::unique_ptr<PortBackend> backend);
    void clear();

    // The backend of port N, made on first use; null when N names no port.
    PortBackend *backendFor(int16_t port);

private:
    std::map<int16_t, QString> m_targets;
    std::map<QString, Factory> m_kinds;
    std::map<int16_t, std::unique_ptr<PortBackend>> m_backends;
};
