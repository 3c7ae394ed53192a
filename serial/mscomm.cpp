#include "serial/mscomm.h"

#include "serial/portbackend.h"
#include "serial/portregistry.h"

#include <QMetaMethod>
#include <QSignalBlocker>
#include <algorithm>

MSComm::MSComm(PortRegistry &registry, QObject *parent) : QObject(parent), m_registry(registry) {}

MSComm::~MSComm() {
    const QSignalBlocker quiet(this);
    closePort();
}

void MSComm::reset() {
    closePort();
    m_commPort = 1;
    m_settingsText = QStringLiteral("9600,n,8,1");
    m_settings = LineSettings{};
    m_rThreshold = 0;
    m_inputLen = 0;
    m_inputMode = comInputModeText;
    m_dtrEnable = true;
    m_commEvent = 0;
}

void MSComm::setCommPort(int16_t port) {
    if (port < 1)
        throw commerror::invalidPort();
    if (PortOpen())
        throw commerror::portAlreadyOpen();
    m_commPort = port;
}

void MSComm::setSettings(const QString &text) {
    m_settings = valueOrThrow(parseLineSettings(text));
    m_settingsText = text;
}

bool MSComm::PortOpen() const {
    return m_backend && m_backend->isOpen();
}

void MSComm::setPortOpen(bool open) {
    if (!open) {
        closePort();
        return;
    }
    if (PortOpen())
        throw commerror::portAlreadyOpen();
    PortBackend *backend = m_registry.backendFor(m_commPort);
    if (!backend)
        throw commerror::invalidPort();
    if (std::optional<CommError> error = backend->open(m_settings))
        throw *error;
    m_backend = backend;
    m_in.clear();
    m_inPos = 0;
    m_decoder.reset();
    connect(backend, &PortBackend::received, this, &MSComm::onReceived);
    connect(backend, &PortBackend::lost, this, &MSComm::onLost);
    backend->setDtr(m_dtrEnable);
    emit portOpened();
}

void MSComm::closePort(bool lost) {
    if (!m_backend)
        return;
    PortBackend *backend = m_backend;
    m_backend = nullptr;
    disconnect(backend, nullptr, this, nullptr);
    backend->close();
    m_in.clear();
    m_inPos = 0;
    m_decoder.reset();
    if (!lost)
        emit portClosed();
}

void MSComm::setRThreshold(int16_t threshold) {
    m_rThreshold = threshold;
}

QByteArray MSComm::take(int count, bool handOut) {
    count = std::clamp(count, 0, waiting());
    QByteArray bytes = handOut ? m_in.mid(m_inPos, count) : QByteArray();
    m_inPos += count;
    m_bytesTaken += static_cast<quint64>(count);
    if (m_inPos == m_in.size()) {
        m_in.clear();
        m_inPos = 0;
    } else if (m_inPos > 65536 && m_inPos > m_in.size() / 2) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    return bytes;
}

QByteArray MSComm::InputBytes() {
    return take(m_inputLen <= 0 ? waiting() : m_inputLen);
}

CommInput MSComm::Input() {
    QByteArray bytes = InputBytes();
    if (m_inputMode == comInputModeBinary)
        return bytes;
    return m_decoder.decode(bytes);
}

int16_t MSComm::InBufferCount() const {
    return static_cast<int16_t>(std::min(waiting(), 32767));
}

void MSComm::setOutput(const QByteArray &bytes) {
    if (PortOpen() && !bytes.isEmpty()) {
        m_backend->write(bytes);
        emit written(bytes, m_dtrEnable);
    }
}

void MSComm::setDTREnable(bool enable) {
    const bool changed = enable != m_dtrEnable;
    m_dtrEnable = enable;
    if (PortOpen()) {
        m_backend->setDtr(enable);
        if (changed)
            emit dtrChanged(enable);
    }
}

bool MSComm::DSRHolding() const {
    return PortOpen() && m_backend->dsr();
}

void MSComm::onReceived(const QByteArray &bytes) {
    m_in.append(bytes);
    if (isSignalConnected(QMetaMethod::fromSignal(&MSComm::arrived)))
        emit arrived(bytes, m_backend && m_backend->dsr());
    if (m_rThreshold > 0 && waiting() >= m_rThreshold)
        requestEvent();
}

void MSComm::onLost(const QString &reason) {
    closePort(true);
    emit portLost(reason);
}

void MSComm::requestEvent() {
    if (m_inHandler) {
        m_eventPending = true;
        return;
    }
    if (m_eventPosted)
        return;
    m_eventPosted = true;
    QMetaObject::invokeMethod(this, &MSComm::deliverEvent, Qt::QueuedConnection);
}

void MSComm::deliverEvent() {
    m_eventPosted = false;
    if (!PortOpen())
        return;
    m_commEvent = comEvReceive;
    m_inHandler = true;
    emit OnComm();
    m_inHandler = false;
    if (m_eventPending) {
        m_eventPending = false;
        if (m_rThreshold > 0 && waiting() >= m_rThreshold)
            requestEvent();
    }
}
