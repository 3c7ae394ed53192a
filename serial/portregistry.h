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
    // A kind whose targets carry options after a colon ("sim:AIR?id=1234"): `check` says what is
    // wrong with the options (empty when nothing is), `make` builds a backend for them.
    using OptionsCheck = std::function<QString(const QString &options)>;
    using OptionsFactory = std::function<std::unique_ptr<PortBackend>(const QString &options)>;
    void registerKindWithOptions(const QString &kind, OptionsCheck check, OptionsFactory make);
    // Puts a backend of the caller's behind port N (tests).
    void setBackend(int16_t port, std::unique_ptr<PortBackend> backend);
    void clear();

    // The backend of port N, made on first use; null when N names no port.
    PortBackend *backendFor(int16_t port);

private:
    struct OptionsKind {
        OptionsCheck check;
        OptionsFactory make;
    };
    // The kind with options that `target` names, and its options; null when none.
    const OptionsKind *optionsKindOf(const QString &target, QString &options) const;

    std::map<int16_t, QString> m_targets;
    std::map<QString, Factory> m_kinds;
    std::map<QString, OptionsKind> m_optionsKinds;
    std::map<int16_t, std::unique_ptr<PortBackend>> m_backends;
};
