#include "forms/demo/logic/batchrun.h"

#include "serial/outputfile.h"

namespace {

QString quoted(const QString &field) {
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n'))
        return field;
    QString inner = field;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace

QString BatchLine::header() {
    return QStringLiteral("时间,串口,设备,身份地址,软件版本,设置前频率,设置后频率,结果,原因");
}

QString BatchLine::csv() const {
    const QStringList fields{time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             QStringLiteral("COM%1").arg(port),
                             device,
                             identity,
                             version,
                             frequencyBefore,
                             frequencyAfter,
                             result,
                             reason};
    QStringList out;
    for (const QString &field : fields)
        out << quoted(field);
    return out.join(u',');
}

BatchRun::BatchRun(ProfileApply &apply, Hooks hooks, QObject *parent)
    : QObject(parent), m_apply(apply), m_hooks(std::move(hooks)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_stage = Stage::Reading;
        m_apply.read();
    });
    m_nextLook.setSingleShot(true);
    m_nextLook.setInterval(kLookMs);
    connect(&m_nextLook, &QTimer::timeout, this, &BatchRun::look);
    connect(&m_apply, &ProfileApply::finished, this, &BatchRun::onApplyFinished);
}

BatchRun::~BatchRun() = default;

QString BatchRun::counter() const {
    return QStringLiteral("完成 %1 · 失败 %2").arg(m_done).arg(m_failed);
}

std::optional<QString> BatchRun::begin(const ModuleProfile &profile, const QString &csvPath) {
    if (m_csv.isOpen())
        m_csv.close();
    if (auto refused = outputfile::open(m_csv, csvPath, outputfile::Mode::Append))
        return refused;
    if (m_csv.size() == 0)
        m_csv.write((BatchLine::header() + QStringLiteral("\r\n")).toUtf8());
    m_profile = profile;
    m_running = true;
    m_seen.clear();
    m_modules = m_done = m_failed = 0;
    m_stage = Stage::Idle;
    emit changed();
    return std::nullopt;
}

std::optional<QString> BatchRun::startPorts(const ModuleProfile &profile,
                                            const QList<int16_t> &ports, const QString &csvPath) {
    if (auto refused = begin(profile, csvPath))
        return refused;
    m_plugged = false;
    m_ports = ports;
    nextPort();
    return std::nullopt;
}

std::optional<QString> BatchRun::startPlugged(const ModuleProfile &profile, int16_t port,
                                              const QString &csvPath,
                                              const HotplugWatch::Factory &watch) {
    if (auto refused = begin(profile, csvPath))
        return refused;
    m_plugged = true;
    m_port = port;
    m_watch = watch();
    connect(m_watch.get(), &HotplugWatch::deviceAdded, this, [this] {
        m_looksLeft = kLooksAfterEvent;
        look();
    });
    // A module plugged in already is the first.
    look();
    return std::nullopt;
}

void BatchRun::look() {
    if (!m_running || !m_plugged || m_stage != Stage::Idle)
        return;
    if (m_hooks.open(m_port)) {
        startModule(m_port);
        return;
    }
    if (m_looksLeft > 0) {
        --m_looksLeft;
        m_nextLook.start();
    }
}

void BatchRun::nextPort() {
    while (m_running && !m_ports.isEmpty()) {
        const int16_t port = m_ports.takeFirst();
        if (m_hooks.open(port)) {
            startModule(port);
            return;
        }
        BatchLine line;
        line.port = port;
        line.device = m_hooks.deviceName(port);
        line.result = QStringLiteral("失败");
        line.reason = QStringLiteral("串口打不开");
        ++m_failed;
        write(line);
    }
    if (m_running) {
        m_running = false;
        m_csv.close();
        emit changed();
        emit finished(QStringLiteral("批量设置结束：") + counter());
    }
}

void BatchRun::startModule(int16_t port) {
    m_port = port;
    m_line = BatchLine{};
    m_line.port = port;
    m_line.device = m_hooks.deviceName(port);
    m_stage = Stage::Settling;
    m_settle.start();
}

void BatchRun::onApplyFinished() {
    if (!m_running)
        return;
    if (m_stage == Stage::Reading) {
        const ModuleProfile &read = m_apply.after();
        m_line.identity = read.identity;
        m_line.version = read.version;
        m_line.frequencyBefore = read.frequency;
        if (read.identity.isEmpty()) {
            m_line.result = QStringLiteral("失败");
            m_line.reason = QStringLiteral("模块没有应答（%1 ms 内）").arg(m_apply.replyMs());
            ++m_failed;
            write(m_line);
            endModule();
            return;
        }
        if (const auto seen = m_seen.find(read.identity); seen != m_seen.end()) {
            if (!m_hooks.askRepeat(read.identity, seen->second)) {
                m_line.result = QStringLiteral("跳过");
                m_line.reason = QStringLiteral("身份地址 %1 已在第 %2 个设置过")
                                    .arg(read.identity)
                                    .arg(seen->second);
                write(m_line);
                endModule();
                return;
            }
        }
        // The user may have stopped the batch while asked.
        if (!m_running)
            return;
        m_seen.emplace(read.identity, ++m_modules);
        m_stage = Stage::Applying;
        m_apply.apply(m_profile);
        return;
    }
    if (m_stage != Stage::Applying)
        return;
    m_line.frequencyAfter = m_apply.after().frequency;
    QStringList reasons;
    const QList<FieldCheck> &checks = m_apply.checks();
    static const char16_t *const names[] = {u"频率", u"身份地址", u"目的地址", u"软件版本"};
    for (int i = 0; i < checks.size(); ++i)
        if (checks[i].outcome == FieldCheck::Outcome::Differs)
            reasons << QString::fromUtf16(names[i]) + u'：' + checks[i].why;
    m_line.result = reasons.isEmpty() ? QStringLiteral("成功") : QStringLiteral("失败");
    m_line.reason = reasons.join(QStringLiteral("；"));
    ++(reasons.isEmpty() ? m_done : m_failed);
    write(m_line);
    endModule();
}

void BatchRun::write(BatchLine line) {
    if (!line.time.isValid())
        line.time = QDateTime::currentDateTime();
    const QString text = line.csv();
    m_csv.write((text + QStringLiteral("\r\n")).toUtf8());
    emit lineWritten(text);
    emit changed();
}

void BatchRun::endModule() {
    m_stage = Stage::Idle;
    m_hooks.close();
    if (!m_plugged)
        nextPort();
}

void BatchRun::stop() {
    if (!m_running)
        return;
    m_running = false;
    m_settle.stop();
    m_nextLook.stop();
    m_apply.stop();
    if (m_stage != Stage::Idle)
        m_hooks.close();
    m_stage = Stage::Idle;
    if (m_watch)
        m_watch.release()->deleteLater();
    m_csv.close();
    emit changed();
    emit finished(QStringLiteral("批量设置已停止：") + counter());
}
