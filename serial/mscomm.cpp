#include "serial/mscomm.h"

#include "serial/portbackend.h"
#include "serial/portregistry.h"

#include <QDateTime>
#include <QSignalBlocker>
#include <algorithm>

MSComm::MSComm(PortRegistry &registry, QObject *parent) : QObject(parent), m_registry(registry) {
    m_clock.start();
    m_outputCheck.setInterval(kOutputCheckMs);
    connect(&m_outputCheck, &QTimer::timeout, this, &MSComm::checkOutput);
}

MSComm::~MSComm() {
    const QSignalBlocker quiet(this);
    closePort();
}

void MSComm::reset() {
    closePort();
    m_props = Properties{};
}

void MSComm::setCommPort(int16_t port) {
    if (port < 1)
        throw commerror::invalidPort();
    if (PortOpen())
        throw commerror::portAlreadyOpen();
    m_props.commPort = port;
}

void MSComm::setSettings(const QString &text) {
    m_props.settings = valueOrThrow(parseLineSettings(text));
    m_props.settingsText = text;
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
    PortBackend *backend = m_registry.backendFor(m_props.commPort);
    if (!backend)
        throw commerror::invalidPort();
    // A notice may come while the port opens (a channel that cannot be reached at all).
    connect(backend, &PortBackend::notice, this, &MSComm::portNotice);
    connect(backend, &PortBackend::channelNote, this, &MSComm::channelNote);
    if (std::optional<CommError> error = backend->open(m_props.settings)) {
        disconnect(backend, &PortBackend::notice, this, &MSComm::portNotice);
        disconnect(backend, &PortBackend::channelNote, this, &MSComm::channelNote);
        throw *error;
    }
    m_backend = backend;
    m_sentSinceOpen = 0;
    m_in.clear();
    m_droppedBytes = 0;
    m_decoder.reset();
    connect(backend, &PortBackend::received, this, &MSComm::onReceived);
    connect(backend, &PortBackend::lost, this, &MSComm::onLost);
    connect(backend, &PortBackend::dsrChanged, this, &MSComm::onDsrChanged);
    // Not looked at here: the line's level is known from the backend's reports and arrivals.
    m_lineDsr = m_noted = false;
    backend->setDtr(m_props.dtrEnable);
    m_lineDtr = m_props.dtrEnable;
    emit portOpened();
}

void MSComm::closePort(bool lost) {
    if (!m_backend)
        return;
    // What has not gone out goes with the port; a lost device took along what its driver held,
    // and, as at a stop, not what had gone on to its UART's FIFO.
    qint64 dropped = m_unconfirmed;
    if (lost) {
        if (const std::optional<qint64> unsent = m_backend->unsentAtLoss())
            dropped = std::min(dropped, *unsent);
    } else {
        checkOutput();
        dropped = m_unconfirmed;
    }
    endOutput(dropped, false);
    PortBackend *backend = m_backend;
    m_backend = nullptr;
    disconnect(backend, nullptr, this, nullptr);
    backend->close();
    m_in.clear();
    m_decoder.reset();
    if (!lost)
        emit portClosed();
}

void MSComm::setRThreshold(int16_t threshold) {
    m_props.rThreshold = threshold;
    // Outside a handler (the reply parser's flush), what waits now raises its event.
    if (PortOpen() && !m_inHandler) {
        releaseHeldBytes();
        raiseIfWaiting();
    }
}

QByteArray MSComm::take(qsizetype count) {
    QByteArray bytes = m_in.take(count);
    m_bytesTaken += static_cast<quint64>(bytes.size());
    if (!m_inHandler && releaseHeldBytes())
        raiseIfWaiting();
    noteDsr();
    return bytes;
}

QByteArray MSComm::InputBytes() {
    return take(m_props.inputLen <= 0 ? waiting() : m_props.inputLen);
}

CommInput MSComm::Input() {
    QByteArray bytes = InputBytes();
    if (m_props.inputMode == comInputModeBinary)
        return bytes;
    return m_decoder.decode(bytes);
}

int16_t MSComm::InBufferCount() const {
    return static_cast<int16_t>(std::min<qsizetype>(waiting(), 32767));
}

void MSComm::setOutput(const QByteArray &bytes) {
    if (!PortOpen() || bytes.isEmpty())
        return;
    const bool dtr = m_props.dtrEnable;
    m_backend->write(bytes);
    emit written(bytes, dtr);
    // With nothing before them, bytes the device took at once are out: no need to look again.
    if (m_outgoing.empty() && m_backend->pendingOutput() == 0) {
        m_sentSinceOpen += bytes.size();
        emit sent(bytes, dtr, 0);
        return;
    }
    // A payload written byte by byte waits as one piece.
    if (!m_outgoing.empty() && !m_outgoing.back().isDtrChange && m_outgoing.back().dtr == dtr)
        m_outgoing.back().bytes += bytes;
    else
        m_outgoing.push_back({bytes, dtr, false, m_clock.elapsed()});
    m_unconfirmed += bytes.size();
    if (!m_outputCheck.isActive())
        m_outputCheck.start();
}

void MSComm::setDTREnable(bool enable) {
    const bool changed = enable != m_props.dtrEnable;
    m_props.dtrEnable = enable;
    if (!PortOpen())
        return;
    m_backend->setDtr(enable);
    if (!changed)
        return;
    emit dtrChanged(enable);
    if (m_outgoing.empty()) {
        m_lineDtr = enable;
        emit lineDtrChanged(enable);
    } else {
        m_outgoing.push_back({QByteArray(), enable, true});
    }
}

void MSComm::checkOutput() {
    if (m_outgoing.empty()) {
        m_outputCheck.stop();
        return;
    }
    if (!PortOpen())
        return;
    const qint64 lookBefore = m_lastLook;
    m_lastLook = m_clock.elapsed();
    releaseSent(m_unconfirmed - m_backend->pendingOutput(), lookBefore);
}

// The first `bytes` of what waits have gone out, since `since` (on m_clock) at the earliest:
// told in order, with the DTR changes that were waiting behind them.
void MSComm::releaseSent(qint64 bytes, qint64 since) {
    bytes = std::clamp<qint64>(bytes, 0, m_unconfirmed);
    while (!m_outgoing.empty()) {
        Outgoing &front = m_outgoing.front();
        if (front.isDtrChange) {
            const bool raised = front.dtr;
            m_outgoing.pop_front();
            m_lineDtr = raised;
            emit lineDtrChanged(raised);
            continue;
        }
        if (bytes == 0)
            break;
        const qsizetype part = std::min<qint64>(bytes, front.bytes.size());
        const QByteArray gone = front.bytes.first(part);
        const bool dtr = front.dtr;
        qint64 ago = std::max<qint64>(m_clock.elapsed() - std::max(since, front.writtenAt), 0);
        if (const std::optional<qint64> left =
                m_backend ? m_backend->leftAtMs(m_sentSinceOpen) : std::nullopt)
            ago = QDateTime::currentMSecsSinceEpoch() - *left;
        if (part == front.bytes.size())
            m_outgoing.pop_front();
        else
            front.bytes.remove(0, part);
        bytes -= part;
        m_unconfirmed -= part;
        m_sentSinceOpen += part;
        emit sent(gone, dtr, ago);
    }
    if (m_outgoing.empty())
        m_outputCheck.stop();
}

// The last `dropped` bytes that wait will never go out; what comes before them has gone. The
// DTR changes behind them still reach the line, unless the port closes.
void MSComm::endOutput(qint64 dropped, bool lineStays) {
    dropped = std::clamp<qint64>(dropped, 0, m_unconfirmed);
    releaseSent(m_unconfirmed - dropped, m_lastLook);
    m_lastLook = m_clock.elapsed();
    std::erase_if(m_outgoing,
                  [lineStays](const Outgoing &step) { return !lineStays || !step.isDtrChange; });
    m_unconfirmed = 0;
    releaseSent(0, m_lastLook);
    if (dropped > 0)
        emit outputDropped(dropped);
}

qint64 MSComm::dropPendingOutput() {
    if (!PortOpen())
        return 0;
    const qint64 dropped = m_backend->dropPendingOutput();
    endOutput(dropped, true);
    return dropped;
}

bool MSComm::DSRHolding() const {
    if (!PortOpen())
        return false;
    return waiting() > 0 ? m_in.headDsr() : m_backend->dsr();
}

void MSComm::onDsrChanged(bool asserted) {
    m_lineDsr = asserted;
    noteDsr(true);
}

void MSComm::noteDsr(bool lineChanged) {
    if (!PortOpen())
        return;
    const bool holding = waiting() > 0 ? m_in.headDsr() : m_lineDsr;
    if (holding == m_noted && !lineChanged)
        return;
    m_noted = holding;
    emit dsrChanged(holding);
}

void MSComm::onReceived(const QByteArray &bytes, bool dsr) {
    // What went out before these bytes came is told before them: an answer never comes before
    // what it answers. With nothing waiting to go out there is nothing to tell.
    if (!m_outgoing.empty()) {
        checkOutput();
        if (!PortOpen())
            return;
    }
    m_lineDsr = dsr;
    // What has gone out by now went before these came (a reply after its command): told first.
    if (!m_outgoing.empty())
        checkOutput();
    if (!PortOpen())
        return;
    emit arrived(bytes, dsr);
    if (const qsizetype dropped = m_in.arrive(bytes, dsr); dropped > 0) {
        m_droppedBytes += static_cast<quint64>(dropped);
        emit bytesDropped(m_droppedBytes);
        if (!PortOpen())
            return;
    }
    if (!m_inHandler)
        releaseHeldBytes();
    noteDsr();
    if (!eventDue())
        return;
    // Where the backend keeps receiving while a handler's box is open, the event comes now
    // rather than on the loop's next turn (an event posted to itself costs a wake-up).
    if (!m_inHandler && !m_eventPosted && m_backend->receivesDuringHandlers())
        deliverEvent();
    else
        requestEvent();
}

// Bytes of another DSR level wait behind those before them until these are taken, or until the
// reader waits for more than they hold (a reply whose DSR fell early: it then gets what follows,
// as it would have on the line).
bool MSComm::releaseHeldBytes() {
    bool released = false;
    while (m_in.holdsBack() &&
           (waiting() == 0 || (m_props.rThreshold > 0 && waiting() < m_props.rThreshold))) {
        m_in.release();
        released = true;
    }
    return released;
}

bool MSComm::eventDue() const {
    return PortOpen() && m_props.rThreshold > 0 && waiting() >= m_props.rThreshold;
}

void MSComm::raiseIfWaiting() {
    if (eventDue())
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
    m_props.commEvent = comEvReceive;
    const quint64 takenBefore = m_bytesTaken;
    m_inHandler = true;
    emit OnComm();
    m_inHandler = false;
    const bool released = PortOpen() && releaseHeldBytes();
    const bool again = m_eventPending || released || m_bytesTaken != takenBefore;
    m_eventPending = false;
    if (again && PortOpen())
        raiseIfWaiting();
}

qint64 MSComm::arrivalAgoMs() const {
    const std::optional<qint64> at = m_backend ? m_backend->arrivedAtMs() : std::nullopt;
    return at ? QDateTime::currentMSecsSinceEpoch() - *at : 0;
}
