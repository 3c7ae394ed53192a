#pragma once

#include "linktest/linkrun.h"
#include "linktest/moduleanswers.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class MSComm;
class PortRegistry;

// A link test on a serial control. A test packet goes out as any payload does (DTR low, the
// bytes, DTR raised); the payload that arrives (DSR not asserted; the module's replies come with
// it) is fed in while a test runs; any end of the port ends the test at once, with the reason
// the owner gives for a closing. As a test starts it asks the module its four queries (command
// frames, DTR high) and keeps the answers for the report.
class LinkPort : public QObject {
    Q_OBJECT

public:
    LinkPort(MSComm &comm, PortRegistry &registry, QObject *parent = nullptr);

    LinkRun &run() { return m_run; }
    const LinkRun &run() const { return m_run; }
    // Starts a test with the port in the export's head; the reason when it cannot.
    std::optional<QString> start(const LinkSettings &settings);
    // The port's lines of the export's head: 串口, 设备 as mapped, 波特率 with the line's
    // format, and 信道选项 where the port is a simulated module with options.
    QStringList head() const;
    // Why the port closed, for the note; "串口已关闭" unless set.
    void setClosedReason(std::function<QString()> reason) { m_closedReason = std::move(reason); }
    // The module's answers since the last start: "频率,433000,433000", … "未知" where none came.
    QStringList moduleAnswers() const { return m_answers.lines(); }

private:
    void write(const QByteArray &packet);

    MSComm &m_comm;
    PortRegistry &m_registry;
    std::function<QString()> m_closedReason;
    LinkRun m_run;
    QMetaObject::Connection m_arrivals;
    ModuleAnswers m_answers;
};
