#include "forms/demo/logic/statusline.h"

#include "serial/linesettings.h"
#include "serial/mscomm.h"

#include <algorithm>
#include <variant>

StatusLine::StatusLine(MSComm &comm, QObject *parent) : QObject(parent), m_comm(comm) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire early; a change must never follow the last sooner than the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StatusLine::refresh);
    connect(&comm, &MSComm::written, this, [this](const QByteArray &bytes, bool dtr) {
        if (!dtr) {
            const bool was = m_progress.running();
            m_progress.queue(bytes.size(), m_comm.lineSettings().baud);
            touch(was ? Change::Counts : Change::State);
        }
    });
    connect(&comm, &MSComm::sent, this, [this](const QByteArray &bytes, bool dtr) {
        if (!dtr) {
            m_sent += static_cast<quint64>(bytes.size());
            m_progress.advance(bytes.size());
            touch(Change::Counts);
        }
    });
    // Whatever ends the output early (a stop, the port's closing, a lost device) ends the send.
    connect(&comm, &MSComm::outputDropped, this, [this](qint64 bytes) {
        const bool was = m_progress.running();
        m_progress.drop(bytes);
        touch();
        if (was)
            emit sendCut(m_progress);
    });
    // Bytes under another DSR level than the lamp shows may change it.
    connect(&comm, &MSComm::arrived, this, [this](const QByteArray &, bool dsr) {
        touch(dsr != m_facts.dsr ? Change::State : Change::Counts);
    });
    // The counts are those of the port as opened last.
    connect(&comm, &MSComm::portOpened, this, [this] {
        m_facts.received = m_facts.replies = 0;
        m_sent = 0;
        touch();
    });
    connect(&comm, &MSComm::portClosed, this, &StatusLine::portEnded);
    connect(&comm, &MSComm::bytesDropped, this, [this] { touch(Change::Counts); });
    connect(&comm, &MSComm::portLost, this, &StatusLine::portEnded);
    connect(&comm, &MSComm::lineDtrChanged, this, [this] { touch(); });
    // The lamp follows DSR as the dispatcher reads it, also when nothing else happens.
    connect(&comm, &MSComm::dsrChanged, this, [this] { touch(); });
    m_shown = statustext(m_facts);
}

void StatusLine::reset() {
    m_facts = StatusFacts{};
    m_progress = SendProgress{};
    m_sent = 0;
    refresh();
}

void StatusLine::addTaken(const ReceiveTaken &taken) {
    if (taken == ReceiveTaken{})
        return;
    m_facts.received += taken.payloadBytes;
    m_facts.replies += taken.replies;
    touch(Change::Counts);
}

void StatusLine::awaitPayload(qint64 bytes) {
    const bool was = m_progress.running();
    m_progress.await(bytes, m_comm.lineSettings().baud);
    touch(was ? Change::Counts : Change::State);
}

SendProgress StatusLine::stopSend() {
    // The serial control tells what went and what was dropped; the progress follows it.
    if (m_progress.running()) {
        m_comm.dropPendingOutput();
        cutAwaited();
    }
    return m_progress;
}

void StatusLine::dropAwaited() {
    if (m_progress.awaited() == 0)
        return;
    m_progress.drop(0);
    touch();
}

void StatusLine::portEnded() {
    cutAwaited();
    touch();
}

void StatusLine::cutAwaited() {
    if (m_progress.awaited() == 0)
        return;
    m_progress.drop(0);
    touch();
    emit sendCut(m_progress);
}

void StatusLine::touch(Change change) {
    // Counts come with every byte a send writes: a refresh already due serves them.
    if (change == Change::Counts && m_timer.isActive())
        return;
    const int interval = change == Change::Counts ? kCountsIntervalMs : kIntervalMs;
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : interval;
    const int due = static_cast<int>(std::clamp<qint64>(interval - since, 0, interval));
    if (m_timer.isActive() && m_timer.remainingTime() <= due)
        return;
    m_timer.start(due);
}

void StatusLine::catchUp() {
    if (!m_timer.isActive() || m_timer.remainingTime() > kCatchUpMs)
        return;
    m_timer.stop();
    refresh();
}

void StatusLine::refresh() {
    m_facts.open = m_comm.PortOpen();
    m_facts.port = m_comm.CommPort();
    m_facts.settings = describeLineSettings(m_comm.lineSettings());
    m_facts.device = m_facts.open ? m_comm.backend()->statusName() : QString();
    m_facts.modemLines = m_facts.open && m_comm.backend()->hasModemLines();
    m_facts.dtr = m_comm.PortOpen() ? m_comm.lineDtr() : m_comm.DTREnable();
    // Counted since the port opened, shown while it is open.
    if (const quint64 dropped = m_comm.droppedBytes(); dropped > 0 && m_facts.open)
        m_facts.dropped = dropped;
    else
        m_facts.dropped.reset();
    // As the dispatcher reads it; a module holds DSR only while its reply comes.
    m_facts.dsr = m_comm.DSRHolding();
    m_facts.sent = m_sent;
    m_facts.progress = m_progress.text();
    const QString text = statustext(m_facts);
    if (text != m_shown) {
        m_shown = text;
        m_sinceShown.start();
        emit textChanged(m_shown);
    }
    // A send under way is looked at again a while after this look, changed or not: a device
    // that takes nothing for a while must not have the line looked at without pause.
    if (m_progress.running() && !m_timer.isActive())
        m_timer.start(kCountsIntervalMs);
}
