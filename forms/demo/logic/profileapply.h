#pragma once

#include "forms/demo/logic/moduleprofile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class ReplyWatch;

// How one field of a module compares with its profile once applied: 一致 (it had the value),
// 已设置 (it has it now, set), 不符 and why (the module's answer to the setting, no answer in
// time, or the value it has).
struct FieldCheck {
    enum class Outcome { Same, Set, Differs };
    Outcome outcome = Outcome::Differs;
    QString module; // what the module answered; empty: no answer
    QString why;    // for 不符
    QString text() const;
};

// Reads a module's four parameters, or applies a profile to it: its frequency read, set with
// D7 F1 where it differs from the profile's, then every parameter read back and compared. Each
// query and the setting wait for the module's answer at most the reply time; the queries go
// through the caller (the parameter window's buttons), the setting as a command frame.
class ProfileApply : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultReplyMs = 2000;
    using Query = std::function<void(uint8_t code)>;
    using Command = std::function<void(const QByteArray &frame)>;

    ProfileApply(ReplyWatch &watch, Query query, Command command, QObject *parent = nullptr);

    void setReplyMs(int ms) { m_replyMs = ms; }
    int replyMs() const { return m_replyMs; }
    void read();
    void apply(const ModuleProfile &profile);
    void stop();
    bool running() const { return m_running; }

    // After a run: the module's values before it (read: the values), after it, and the checks
    // of an apply, field 1 to 4.
    const ModuleProfile &before() const { return m_before; }
    const ModuleProfile &after() const { return m_after; }
    const QList<FieldCheck> &checks() const { return m_checks; }
    // Whether the module answered every query of the run.
    bool answeredAll() const { return m_missing == 0; }

signals:
    void finished();

private:
    enum class Step { ReadBefore, SetFrequency, ReadBack };
    void next();
    void ask(uint8_t code);
    void onAnswered(uint8_t code, const QString &text);
    void onStatus(uint8_t code);
    void onTimeout();
    void compare();

    Query m_query;
    Command m_command;
    int m_replyMs = kDefaultReplyMs;
    QTimer m_timeout;
    bool m_running = false;
    bool m_applying = false;
    ModuleProfile m_profile;
    ModuleProfile m_before;
    ModuleProfile m_after;
    QList<FieldCheck> m_checks;
    QList<uint8_t> m_queue; // the queries still to ask in this step
    Step m_step = Step::ReadBefore;
    uint8_t m_waitingFor = 0; // a query's code; the set code while a setting waits
    bool m_setTried = false;
    QString m_setProblem; // the module's answer to the setting, when it refused it
    int m_missing = 0;
};
