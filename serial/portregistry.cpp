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
        QString options;
        if (const OptionsKind *kind = optionsKindOf(match.captured(2), options)) {
            if (const QString problem = kind->check(options); !problem.isEmpty()) {
                problems << QStringLiteral("--com %1: %2").arg(argument, problem);
                continue;
            }
        }
        map(static_cast<int16_t>(port), match.captured(2));
    }
    return problems;
}

void PortRegistry::registerKind(const QString &kind, Factory factory) {
    m_kinds[kind] = std::move(factory);
}

void PortRegistry::registerKindWithOptions(const QString &kind, OptionsCheck check,
                                           OptionsFactory make) {
    m_optionsKinds[kind] = {std::move(check), std::move(make)};
}

const PortRegistry::OptionsKind *PortRegistry::optionsKindOf(const QString &target,
                                                             QString &options) const {
    const qsizetype colon = target.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return nullptr;
    const auto kind = m_optionsKinds.find(target.left(colon));
    if (kind == m_optionsKinds.end())
        return nullptr;
    options = target.mid(colon + 1);
    return &kind->second;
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
    QString options;
    if (auto kind = m_kinds.find(target); kind != m_kinds.end())
        backend = kind->second();
    else if (const OptionsKind *withOptions = optionsKindOf(target, options))
        backend = withOptions->make(options);
    if (!backend)
        backend = std::make_unique<DevicePort>(target);
    PortBackend *raw = backend.get();
    m_backends[port] = std::move(backend);
    return raw;
}
