#include "linktest/linkport.h"

#include "serial/linesettings.h"
#include "serial/mscomm.h"
#include "serial/payloadwriter.h"
#include "serial/portregistry.h"

LinkPort::LinkPort(MSComm &comm, PortRegistry &registry, QObject *parent)
    : QObject(parent), m_comm(comm), m_registry(registry),
      m_run([this](const QByteArray &packet) { write(packet); },
            [this] { return m_comm.pendingOutput(); }) {
    connect(&m_run, &LinkRun::finished, this, [this] { disconnect(m_arrivals); });
    // A line timed beside a remote device: a packet's round trip from its leaving there.
    connect(&m_comm, &MSComm::sent, this, [this](const QByteArray &bytes, bool dtr, qint64 agoMs) {
        if (!dtr && m_comm.lineTimedByBackend())
            m_run.departed(bytes.size(), agoMs);
    });
    connect(&m_comm, &MSComm::portClosed, this, [this] {
        m_run.cut(m_closedReason ? m_closedReason() : QStringLiteral("串口已关闭"));
    });
    connect(&m_comm, &MSComm::portLost, this, [this](const QString &reason) {
        m_run.cut(QStringLiteral("串口设备已断开（%1）").arg(reason));
    });
}

void LinkPort::write(const QByteArray &packet) {
    // The port went before its signal came: a box about a lost device holds that signal back
    // until it is answered, and the test must not run on beneath it.
    if (!m_comm.PortOpen()) {
        m_run.cut(QStringLiteral("串口已不再打开"), true);
        return;
    }
    beginPayload(m_comm);
    m_comm.setOutput(packet);
    endPayload(m_comm);
}

std::optional<QString> LinkPort::start(const LinkSettings &settings) {
    disconnect(m_arrivals);
    m_run.setHead(head());
    // The module's queries go before the first packet: commands, with DTR high.
    m_answers.clear();
    if (m_comm.PortOpen()) {
        m_comm.setDTREnable(true);
        m_comm.setOutput(ModuleAnswers::queries());
    }
    if (auto failure = m_run.start(settings))
        return failure;
    m_arrivals =
        connect(&m_comm, &MSComm::arrived, this, [this](const QByteArray &bytes, bool dsr) {
            if (dsr)
                m_answers.feed(bytes); // the module's replies come with DSR asserted
            else
                m_run.received(bytes, m_comm.arrivalAgoMs());
        });
    return std::nullopt;
}

QStringList LinkPort::head() const {
    const QString target = m_registry.targetOf(m_comm.CommPort());
    QStringList lines{QStringLiteral("串口,COM%1").arg(m_comm.CommPort()),
                      QStringLiteral("设备,%1").arg(target),
                      QStringLiteral("波特率,%1").arg(describeLineSettings(m_comm.lineSettings()))};
    // A simulated module's channel options, as the port was mapped ("sim:lab?loss=20").
    if (const qsizetype options = target.indexOf(u'?'); options >= 0)
        lines << QStringLiteral("信道选项,%1").arg(target.mid(options + 1));
    return lines;
}
