/*
 * Stands in for a serial port without a device: the test's calls raise the receive and loss
 * signals directly, and writes made while open are kept for inspection.
 */
#include "support/scriptedport.h"

#include <utility>

ScriptedPort::ScriptedPort(QString name, QObject *parent)
    : PortBackend(parent), m_name(std::move(name)) {}

std::optional<CommError> ScriptedPort::open(const LineSettings &settings) {
    if (m_refusal)
        return m_refusal;
    if (m_open)
        return commerror::portAlreadyOpen();
    m_settings = settings;
    m_open = true;
    return std::nullopt;
}

void ScriptedPort::write(const QByteArray &bytes) {
    if (m_open)
        m_writes.append({bytes, m_dtr});
}

void ScriptedPort::arrive(const QByteArray &bytes, bool dsr) {
    // Stored before the signal so that a slot calling dsr() sees the new level, and kept even when
    // nothing is emitted.
    m_dsr = dsr;
    if (m_open && !bytes.isEmpty())
        emit received(bytes, dsr);
}

void ScriptedPort::loseDevice() {
    if (!m_open)
        return;
    m_open = false;
    emit lost(QStringLiteral("串口设备 %1 已断开。").arg(m_name));
}

QByteArray ScriptedPort::written() const {
    QByteArray all;
    for (const Write &w : m_writes)
        all += w.bytes;
    return all;
}
