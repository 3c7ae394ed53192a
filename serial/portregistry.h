#pragma once

#include "serial/serialdevice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class PortBackend;
class QSettings;

// Which port a port number reaches, in this order: a mapping of the command line ("--com
// 2=/dev/ttyUSB0", or "2=sim" for the simulated module), a mapping of the configuration file (its
// [com] group), then the number the serial devices that exist are given (numberPorts), kept in
// the configuration file's [numbers] group. A number none of these gives reaches no port, nor
// does the number of a device that a mapping reaches (the mapping's number replaces it while the
// mapping stands; it stays kept for the device).
class PortRegistry {
public:
    using Factory = std::function<std::unique_ptr<PortBackend>()>;
    using Inventory = std::function<QList<SerialDevice>()>;

    // A number with what it reaches, for a person to read.
    struct Entry {
        int16_t number = 0;
        QString target;
        QString summary;
        // "5  /dev/ttyUSB0  FT232R USB UART，厂商 FTDI，…"
        QString text() const;
    };

    PortRegistry();
    ~PortRegistry();

    static PortRegistry &instance();
    // ~/.config/radiodemo/ports.ini, or where XDG_CONFIG_HOME says.
    static QString defaultConfigFile();

    // The device path, or the name of a kind of port ("sim"), that port N reaches; empty for
    // none.
    QString targetOf(int16_t port);
    void map(int16_t port, const QString &target);
    // Takes "N=target" arguments; returns what it could not take, one message per argument.
    QStringList mapArguments(const QStringList &arguments);
    void registerKind(const QString &kind, Factory factory);
    // A kind whose targets carry options after a colon ("sim:AIR?id=1234"): `check` says what is
    // wrong with the options (empty when nothing is), `make` builds a backend for them.
    using OptionsCheck = std::function<QString(const QString &options)>;
    using OptionsFactory = std::function<std::unique_ptr<PortBackend>(const QString &options)>;
    // `summary` is what a port list says the kind's ports are.
    void registerKindWithOptions(const QString &kind, OptionsCheck check, OptionsFactory make,
                                 const QString &summary = QStringLiteral("模拟数传模块"));
    // Numbers the devices `inventory` gives, with the mappings and numbers of `configFile`.
    // Returns what is wrong in the file's mappings, which follow the rules of mapArguments, or
    // why the file is not read at all (it is not a regular file, or cannot be read); such a file
    // is never written either, and the numbers given meanwhile last for this run only.
    QStringList useDevices(Inventory inventory, const QString &configFile);
    QString configFile() const { return m_configFile; }
    // Every number that reaches a port, in order; a device reached by a mapping once, under the
    // mapping's number, saying which number of its own the mapping replaces.
    QList<Entry> entries();
    // The device of the system that port N reaches, with what identifies it; empty for none (a
    // simulated module, a path the inventory does not know).
    std::optional<SerialDevice> deviceOf(int16_t port);
    void clear();

    // The backend of port N, made on first use; null when N reaches no port.
    PortBackend *backendFor(int16_t port);

private:
    std::map<int, SerialDevice> numberDevices();
    std::map<int, SerialDevice>::const_iterator
    deviceReachedBy(const QString &target, const std::map<int, SerialDevice> &numbered) const;
    bool reachedByMapping(const SerialDevice &device) const;
    // The configuration file, when it may be read; else null, with m_configProblem saying why.
    std::unique_ptr<QSettings> openConfig();
    struct OptionsKind {
        OptionsCheck check;
        OptionsFactory make;
        QString summary;
    };
    // The kind with options that `target` names, and its options; null when none.
    const OptionsKind *optionsKindOf(const QString &target, QString &options) const;
    // What is wrong with the options of a target of a kind with options; empty when nothing.
    QString optionsProblem(const QString &target) const;

    std::map<int16_t, QString> m_targets;
    std::map<int16_t, QString> m_configTargets;
    std::map<QString, Factory> m_kinds;
    std::map<QString, OptionsKind> m_optionsKinds;
    std::map<int16_t, std::unique_ptr<PortBackend>> m_backends;
    Inventory m_inventory;
    QString m_configFile;
    QString m_configProblem;
    bool m_configReadable = false;        // as useDevices found it
    std::map<int, QString> m_keptNumbers; // the [numbers] group: number → device key
};
