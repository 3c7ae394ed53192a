#include "serial/portregistry.h"

#include "serial/deviceport.h"
#include "serial/portbackend.h"

#include <QCoreApplication>
#include <QRegularExpression>

PortRegistry::PortRegistry() = default;
PortRegistry::~PortRegistry() = default;

PortRegistry &PortRegistry::instance() {
    static PortRegistry registry;
    static const bool cleared = [] {
        // The backends are Qt objects; they go with the application object.
        qAddPostRoutine([] { registry.clear(); });
        return true;
    }();
    (void)cleared;
    return registry;
}

QString PortRegistry::targetOf(int16_t port) const {
    if (auto it = m_targets.find(port); it != m_targets.end())
        return it->second;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

void PortRegistry::map(int16_t port, const QString &target) {
    m_backends.erase(port);
    m_targets[port] = target;
}

QStringList PortRegistry::mapArguments(const QStringList &arguments) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})=(.+)$"));
    QStringList problems;
    for (const QString &argument : arguments) {
        const QRegularExpressionMatch match = pattern.match(argument);
        const int port = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (port < 1 || port > 32767) {
            problems << QStringLiteral("--com %1: expected N=PATH or N=sim, N from 1 to 32767")
                            .arg(argument);
            continue;
        }
        map(static_cast<int16_t>(port), match.captured(2));
    }
    return problems;
}

void PortRegistry::registerKind(const QString &kind, Factory factory) {
    m_kinds[kind] = std::move(factory);
}

void PortRegistry::setBackend(int16_t port, std::unique_ptr<PortBackend> backend) {
    m_targets[port] = backend->name();
    m_backends[port] = std::move(backend);
}

void PortRegistry::clear() {
    m_backends.clear();
    m_targets.clear();
}

PortBackend *PortRegistry::backendFor(int16_t port) {
    if (port < 1)
        return nullptr;
    if (auto it = m_backends.find(port); it != m_backends.end())
        return it->second.get();
    const QString target = targetOf(port);
    std::unique_ptr<PortBackend> backend;
    if (auto kind = m_kinds.find(target); kind != m_kinds.end())
        backend = kind->second();
    else
        backend = std::make_unique<DevicePort>(target);
    PortBackend *raw = backend.get();
    m_backends[port] = std::move(backend);
    return raw;
}
