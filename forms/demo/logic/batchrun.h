#pragma once

#include "forms/demo/logic/moduleprofile.h"
#include "forms/demo/logic/profileapply.h"
#include "serial/hotplugwatch.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// One module of a batch, as its line of the batch's CSV file holds it.
struct BatchLine {
    QDateTime time;
    int16_t port = 0;
    QString device; // its by-id name or serial number, else its path
    QString identity;
    QString version;
    QString frequencyBefore;
    QString frequencyAfter;
    QString result; // 成功, 失败, 跳过
    QString reason;

    static QString header();
    // Fields with a comma or a quote are quoted ("433000,433000"), as RFC 4180 has it.
    QString csv() const;
};

// 批量设置: one profile applied to module after module, on a list of ports in turn or on one
// port as each module is plugged in (the kernel's hot-plug events). Each module is read first
// (its identity, version and frequency), then the profile applied and checked; it gives one
// line in the CSV file and counts as 完成 or 失败. A module that fails never stops the batch; one
// whose identity address came before is asked about, and skipped unless the user says so.
class BatchRun : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool(int16_t port)> open; // false: the port did not open
        std::function<void()> close;
        std::function<QString(int16_t port)> deviceName;
        // The identity came before, as module `first` (1 for the first); true: set it again.
        std::function<bool(const QString &identity, int first)> askRepeat;
    };
    // After a port opens, the module's start report comes before it is asked anything.
    static constexpr int kSettleMs = 500;
    // On one port: how often and how long it looks for a module after a hot-plug event.
    static constexpr int kLookMs = 500;
    static constexpr int kLooksAfterEvent = 20;

    BatchRun(ProfileApply &apply, Hooks hooks, QObject *parent = nullptr);
    ~BatchRun() override;

    // Why it cannot start (the CSV file cannot be opened), or nothing.
    std::optional<QString> startPorts(const ModuleProfile &profile, const QList<int16_t> &ports,
                                      const QString &csvPath);
    std::optional<QString> startPlugged(const ModuleProfile &profile, int16_t port,
                                        const QString &csvPath, const HotplugWatch::Factory &watch);
    // Another module is there (for the plugged mode): it is looked for at once.
    void look();
    void stop();
    bool running() const { return m_running; }
    int done() const { return m_done; }
    int failed() const { return m_failed; }
    // "完成 3 · 失败 1".
    QString counter() const;

signals:
    void lineWritten(const QString &line);
    void changed();
    void finished(const QString &why);

private:
    enum class Stage { Idle, Settling, Reading, Applying };
    std::optional<QString> begin(const ModuleProfile &profile, const QString &csvPath);
    void nextPort();
    void startModule(int16_t port);
    void onApplyFinished();
    void write(BatchLine line);
    void endModule();

    ProfileApply &m_apply;
    Hooks m_hooks;
    ModuleProfile m_profile;
    QFile m_csv;
    bool m_running = false;
    bool m_plugged = false;
    QList<int16_t> m_ports;
    int16_t m_port = 0;
    Stage m_stage = Stage::Idle;
    BatchLine m_line;
    std::map<QString, int> m_seen; // identity → its module's number in the batch
    int m_modules = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_looksLeft = 0;
    QTimer m_settle;
    QTimer m_nextLook;
    std::unique_ptr<HotplugWatch> m_watch;
};
