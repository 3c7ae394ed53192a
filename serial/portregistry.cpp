/*
 * Turns a port number into the backend that serves it. The number's target is sought on the
 * command line first, then in the settings file, then among the devices present; backendFor()
 * makes a backend from it, of a registered kind or a DevicePort, and caches it by number.
 * mapArguments() and useDevices() check targets against the kinds registered by then, so
 * registration comes first. Device numbers are worked out anew for each query that needs them, and
 * new ones go back to the settings file.
 */
#include "serial/portregistry.h"

#include "serial/deviceport.h"
#include "serial/portbackend.h"
#include "serial/portnumbering.h"
#include "serial/settingsfile.h"
#include "serial/shownportname.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace {

const QString kNumbersGroup = QStringLiteral("numbers");
const QString kMappingsGroup = QStringLiteral("com");

// "N=target" with N a port number and a target that is not blank, or why it is not.
struct Mapping {
    int16_t port = 0;
    QString target;
    QString problem;
};

Mapping readMapping(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})=(.*)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    // 0 stands for "no match" too, so one range test refuses both malformed text and bad numbers:
    // "40000=x" matches the pattern and fails here, "x=40" does not match and gives 0.
    const int port = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (port < 1 || port > 32767)
        return {0,
                {},
                QStringLiteral(
                    "“%1”应为 N=设备路径、N=sim 或 N=sim:信道名，N 为 1 到 32767 之间的串口编号")
                    .arg(text)};
    const QString target = match.captured(2);
    // Trimming serves the test only; a target that passes keeps its spaces, since a path may
    // contain them.
    if (target.trimmed().isEmpty())
        return {0, {}, QStringLiteral("“%1”缺少设备路径").arg(text)};
    // Decoding puts this character where bytes were not valid text, and the path those bytes named
    // cannot be recovered from it.
    if (target.contains(QChar::ReplacementCharacter))
        return {0, {}, QStringLiteral("“%1”：设备路径不是有效的文字（编码不对）").arg(text)};
    return {static_cast<int16_t>(port), target, {}};
}

// The pseudo-terminal multiplexer makes a new terminal with nobody on its far end.
bool isPseudoTerminalMultiplexer(const QString &target) {
    const QFileInfo info(target);
    // Links are resolved before the comparison, so a link to the multiplexer is recognised as
    // well.
    return info.exists() && info.canonicalFilePath() == QLatin1String("/dev/ptmx");
}

// Whether a mapping's target names the device: its path, a link to it (a /dev/serial/by-id name).
bool names(const QString &target, const SerialDevice &device) {
    if (target == device.path)
        return true;
    if (!device.byIdName.isEmpty() &&
        target == QStringLiteral("/dev/serial/by-id/") + device.byIdName)
        return true;
    // canonicalFilePath() is empty for a path that does not exist; without the test, a missing
    // target and a device just unplugged would compare equal.
    const QString real = QFileInfo(target).canonicalFilePath();
    return !real.isEmpty() && real == QFileInfo(device.path).canonicalFilePath();
}

const QString kNotASerialPort = QStringLiteral("/dev/ptmx 是伪终端复用设备，不是串口");

} // namespace

PortRegistry::PortRegistry() = default;
PortRegistry::~PortRegistry() = default;

PortRegistry &PortRegistry::instance() {
    static PortRegistry registry;
    // Initialised on the first call only, so the clean-up is registered once however often
    // instance() runs. The registry is a static that outlives the application object, which is why
    // it is emptied rather than destroyed there.
    static const bool cleared = [] {
        // The backends are Qt objects; they go with the application object.
        qAddPostRoutine([] { registry.clear(); });
        return true;
    }();
    (void)cleared;
    return registry;
}

QString PortRegistry::defaultConfigFile() {
    // Where QSettings keeps a user's INI file; asked without a QSettings, which would read it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/radiodemo/ports.ini");
}

std::map<int, SerialDevice> PortRegistry::numberDevices() {
    if (!m_inventory)
        return {};
    // The file's numbers while it may be read (another run may have added some); else those
    // this run has, and the file is left alone.
    std::unique_ptr<QSettings> config = m_configReadable ? openConfig() : nullptr;
    if (config) {
        // The file's numbers replace those in memory, so that one another run has stored is not
        // given to a second device here.
        m_keptNumbers.clear();
        config->beginGroup(kNumbersGroup);
        // A key that is not a number gives 0 from toInt() and is passed over.
        for (const QString &key : config->childKeys())
            if (const int number = key.toInt(); number > 0 && number <= 32767)
                m_keptNumbers[number] = config->value(key).toString();
    }
    QSet<int> taken;
    for (const auto &[number, target] : m_targets)
        taken.insert(number);
    for (const auto &[number, target] : m_configTargets)
        taken.insert(number);
    // Kept for comparison, so that the file is written only when numberPorts() changed something
    // and a plain query leaves it alone.
    const std::map<int, QString> before = m_keptNumbers;
    std::map<int, SerialDevice> numbers = numberPorts(m_inventory(), m_keptNumbers, taken);
    if (config && m_keptNumbers != before) {
        // The group begun above is still open, so these keys land in it. sync() writes them at
        // once, for the next query or another run to read.
        for (const auto &[number, key] : m_keptNumbers)
            config->setValue(QString::number(number), key);
        config->endGroup();
        config->sync();
    }
    return numbers;
}

QString PortRegistry::targetOf(int16_t port) {
    if (auto it = m_targets.find(port); it != m_targets.end())
        return it->second;
    if (auto it = m_configTargets.find(port); it != m_configTargets.end())
        return it->second;
    // A device that a mapping reaches is reached by the mapping's number only.
    const std::map<int, SerialDevice> numbers = numberDevices();
    // With /dev/ttyUSB0 numbered 5 but mapped as 7, port 7 gives the path and port 5 gives
    // nothing, so one device is never offered under two numbers.
    if (auto it = numbers.find(port); it != numbers.end() && !reachedByMapping(it->second))
        return it->second.path;
    return {};
}

void PortRegistry::map(int16_t port, const QString &target) {
    // A backend made for the old target must not serve the new one. Erasing destroys it, so a
    // pointer that backendFor() gave out for this number must not be used afterwards.
    m_backends.erase(port);
    m_targets[port] = target;
}

QStringList PortRegistry::mapArguments(const QStringList &arguments) {
    QStringList problems;
    std::map<int16_t, QString> given;
    for (const QString &argument : arguments) {
        const Mapping mapping = readMapping(argument);
        if (!mapping.problem.isEmpty()) {
            problems << QStringLiteral("--com %1").arg(mapping.problem);
            continue;
        }
        if (given.count(mapping.port)) {
            problems << QStringLiteral("--com：串口编号 %1 给了两次（%2 和 %3）")
                            .arg(mapping.port)
                            .arg(shownportname(given[mapping.port]), shownportname(mapping.target));
            continue;
        }
        // Noted before the checks below, so a number counts as given even when its target is then
        // refused: after a refused "7=/dev/ptmx", a "7=/dev/ttyUSB0" is reported as a duplicate
        // and 7 stays unmapped by these arguments.
        given[mapping.port] = mapping.target;
        // "sim?loss=20": options follow a channel's name only, never the plain kind; taken as
        // a device's path it would only fail at the opening.
        const qsizetype question = mapping.target.indexOf(QLatin1Char('?'));
        // Without a '?' the index is -1 and left() returns the whole target; the test for > 0
        // keeps a plain "sim" from being refused. For "7=sim?loss=20" the index is 3, the kind
        // "sim", and the hint reads "--com 7=sim:NAME?loss=20".
        if (const QString kind = mapping.target.left(question);
            question > 0 && m_kinds.count(kind)) {
            problems << QStringLiteral("--com %1：%2 本身不带选项；选项跟在信道名后，例如 "
                                       "--com %3=%2:NAME%4")
                            .arg(argument, kind)
                            .arg(mapping.port)
                            .arg(mapping.target.mid(question));
            continue;
        }
        if (const QString problem = optionsProblem(mapping.target); !problem.isEmpty()) {
            problems << QStringLiteral("--com %1: %2").arg(shownportname(argument), problem);
            continue;
        }
        // A registered kind's name wins over a file of that name. A path that does not exist
        // passes, so a device may be mapped before it is plugged in.
        if (!m_kinds.count(mapping.target) && isPseudoTerminalMultiplexer(mapping.target)) {
            problems
                << QStringLiteral("--com %1：%2").arg(shownportname(argument), kNotASerialPort);
            continue;
        }
        map(mapping.port, mapping.target);
    }
    return problems;
}

void PortRegistry::registerKind(const QString &kind, Factory factory) {
    m_kinds[kind] = std::move(factory);
}

void PortRegistry::registerKindWithOptions(const QString &kind, OptionsCheck check,
                                           OptionsFactory make, const QString &summary) {
    m_optionsKinds[kind] = {std::move(check), std::move(make), summary};
}

const PortRegistry::OptionsKind *PortRegistry::optionsKindOf(const QString &target,
                                                             QString &options) const {
    // The first colon divides, so options may contain more of them. A device path with a colon is
    // no problem: what precedes it is not a registered kind, and the caller goes on to treat the
    // target as a path. `options` is set only on a match.
    const qsizetype colon = target.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return nullptr;
    const auto kind = m_optionsKinds.find(target.left(colon));
    if (kind == m_optionsKinds.end())
        return nullptr;
    options = target.mid(colon + 1);
    return &kind->second;
}

QString PortRegistry::optionsProblem(const QString &target) const {
    QString options;
    const OptionsKind *kind = optionsKindOf(target, options);
    // Empty means either that the options are accepted or that the target is of no kind with
    // options.
    return kind ? kind->check(options) : QString();
}

QStringList PortRegistry::useDevices(Inventory inventory, const QString &configFile) {
    m_inventory = std::move(inventory);
    m_configFile = configFile;
    m_configTargets.clear();
    m_keptNumbers.clear();
    // Stays false when the file cannot be read now, and numberDevices() then neither reads nor
    // writes it until useDevices() is called again. Devices still get numbers, held in memory
    // only.
    m_configReadable = false;
    const std::unique_ptr<QSettings> config = openConfig();
    if (!config)
        return {m_configProblem};
    m_configReadable = true;
    QStringList problems;
    config->beginGroup(kMappingsGroup);
    for (const QString &key : config->childKeys()) {
        // Put back into the form of a --com argument, so that both sources pass the same parser.
        const QString line = key + u'=' + config->value(key).toString();
        const Mapping mapping = readMapping(line);
        QString problem = mapping.problem;
        if (problem.isEmpty()) {
            // The variable holds the complaint about the options, not the options. Keys that
            // differ as text can still give one number: "7" and "07" both read as 7, and the first
            // accepted keeps it.
            if (const QString options = optionsProblem(mapping.target); !options.isEmpty())
                problem = QStringLiteral("%1：%2").arg(line, options);
            else if (!m_kinds.count(mapping.target) && isPseudoTerminalMultiplexer(mapping.target))
                problem = QStringLiteral("%1：%2").arg(line, kNotASerialPort);
            else if (m_configTargets.count(mapping.port))
                problem = QStringLiteral("串口编号 %1 给了两次（%2 和 %3）")
                              .arg(mapping.port)
                              .arg(m_configTargets[mapping.port], mapping.target);
        }
        if (problem.isEmpty())
            m_configTargets[mapping.port] = mapping.target;
        else
            problems << QStringLiteral("%1 [com] %2").arg(m_configFile, problem);
    }
    return problems;
}

std::unique_ptr<QSettings> PortRegistry::openConfig() {
    // Looked at before a QSettings is made on the file; the status check below catches what shows
    // only on reading. Whenever null is returned, m_configProblem holds the reason.
    m_configProblem = settingsFileProblem(m_configFile);
    if (!m_configProblem.isEmpty())
        return nullptr;
    auto config = std::make_unique<QSettings>(m_configFile, QSettings::IniFormat);
    m_configProblem = settingsReadProblem(m_configFile, config->status());
    if (!m_configProblem.isEmpty())
        return nullptr;
    return config;
}

QList<PortRegistry::Entry> PortRegistry::entries() {
    const std::map<int, SerialDevice> numbered = numberDevices();
    std::map<int16_t, Entry> entries;
    // A device that a mapping reaches is listed under the mapping's number only.
    const auto mapped = [&](int16_t number, const QString &target, const QString &origin) {
        QString options;
        QString summary = origin;
        if (m_kinds.count(target))
            summary = QStringLiteral("模拟数传模块，") + origin;
        else if (const OptionsKind *kind = optionsKindOf(target, options))
            summary = kind->summary + QStringLiteral("，") + origin;
        else if (const auto device = deviceReachedBy(target, numbered); device != numbered.end()) {
            QStringList parts{device->second.summary(), origin};
            // A device numbered 5 and mapped as 7 is listed under 7, with a remark that this
            // replaces 5.
            if (device->first != number)
                parts << QStringLiteral("代替它原来的编号 %1").arg(device->first);
            // A device may have no summary; an empty part would leave a stray separator.
            parts.removeAll(QString());
            summary = parts.join(QStringLiteral("，"));
        }
        entries[number] = {number, target, summary};
    };
    // A command-line mapping hides the file's mapping for the same number, in the order targetOf()
    // follows.
    for (const auto &[number, target] : m_configTargets)
        if (!m_targets.count(number))
            mapped(number, target, QStringLiteral("配置文件所设"));
    for (const auto &[number, target] : m_targets)
        mapped(number, target, QStringLiteral("命令行 --com 所设"));
    // Mappings are entered first, so a device is left out both when a mapping reaches it and when
    // its number is mapped to something else.
    for (const auto &[number, device] : numbered)
        if (!entries.count(static_cast<int16_t>(number)) && !reachedByMapping(device))
            entries[static_cast<int16_t>(number)] = {static_cast<int16_t>(number), device.path,
                                                     device.summary()};
    QList<Entry> list;
    for (const auto &[number, entry] : entries)
        list << entry;
    return list;
}

std::optional<SerialDevice> PortRegistry::deviceOf(int16_t port) {
    const QString target = targetOf(port);
    if (target.isEmpty())
        return std::nullopt;
    // The device is sought by target, not by `port`: a mapped number need not be the one the
    // device has in this table.
    const std::map<int, SerialDevice> numbered = numberDevices();
    const auto device = deviceReachedBy(target, numbered);
    if (device == numbered.end())
        return std::nullopt;
    return device->second;
}

std::map<int, SerialDevice>::const_iterator
PortRegistry::deviceReachedBy(const QString &target,
                              const std::map<int, SerialDevice> &numbered) const {
    // The iterator points into the caller's map, which must outlive it; end() means that no device
    // present answers to the target.
    return std::find_if(numbered.begin(), numbered.end(),
                        [&](const auto &entry) { return names(target, entry.second); });
}

bool PortRegistry::reachedByMapping(const SerialDevice &device) const {
    const auto reaches = [&](const auto &mappings) {
        return std::any_of(mappings.begin(), mappings.end(),
                           [&](const auto &mapping) { return names(mapping.second, device); });
    };
    return reaches(m_targets) || reaches(m_configTargets);
}

QString PortRegistry::Entry::text() const {
    // shownportname() hides a password the target may carry, as this line is meant for display.
    QString line = QStringLiteral("%1  %2").arg(number).arg(shownportname(target));
    if (!summary.isEmpty())
        line += QStringLiteral("  ") + summary;
    return line;
}

void PortRegistry::clear() {
    m_backends.clear();
    m_targets.clear();
    m_configTargets.clear();
    // Without an inventory numberDevices() finds nothing, so a late query touches neither devices
    // nor the file. Registered kinds are kept.
    m_inventory = nullptr;
    m_configFile.clear();
    m_configProblem.clear();
    m_configReadable = false;
    m_keptNumbers.clear();
}

PortBackend *PortRegistry::backendFor(int16_t port) {
    if (port < 1)
        return nullptr;
    // Looked up even when a backend is cached, since only the current target shows whether the
    // device has moved.
    const QString target = targetOf(port);
    // An open backend is returned even if its target has changed or gone, so that it is not
    // destroyed in use. A closed one is reused only while its name() equals the target; otherwise
    // it is dropped.
    if (auto cached = m_backends.find(port); cached != m_backends.end()) {
        // A number whose device has moved (replugged elsewhere) gets a backend for where it is.
        if (cached->second->isOpen() || cached->second->name() == target)
            return cached->second.get();
        m_backends.erase(cached);
    }
    // Tested after the cache, so an open port whose device has vanished is still found.
    if (target.isEmpty())
        return nullptr;
    std::unique_ptr<PortBackend> backend;
    QString options;
    if (auto kind = m_kinds.find(target); kind != m_kinds.end())
        backend = kind->second();
    else if (const OptionsKind *withOptions = optionsKindOf(target, options))
        backend = withOptions->make(options);
    // Also reached when a factory returned null; the whole target is then taken as a device path.
    if (!backend)
        backend = std::make_unique<DevicePort>(target);
    // Taken before the move. The registry keeps ownership, and the pointer holds until map(),
    // clear() or a later call here drops the backend.
    PortBackend *raw = backend.get();
    m_backends[port] = std::move(backend);
    return raw;
}
