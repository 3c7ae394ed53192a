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
            m_queued += static_cast<quint64>(bytes.size());
            touch(Change::Counts);
        }
    });
    // Bytes under another DSR level than the lamp shows may change it.
    connect(&comm, &MSComm::arrived, this, [this](const QByteArray &, bool dsr) {
        touch(dsr != m_facts.dsr ? Change::State : Change::Counts);
    });
    // The counts are those of the port as opened last.
    connect(&comm, &MSComm::portOpened, this, [this] {
        m_facts.received = m_facts.replies = 0;
        m_queued = 0;
        touch();
    });
    connect(&comm, &MSComm::portClosed, this, [this] { touch(); });
    connect(&comm, &MSComm::bytesDropped, this, [this] { touch(Change::Counts); });
    connect(&comm, &MSComm::portLost, this, [this] { touch(); });
    connect(&comm, &MSComm::dtrChanged, this, [this] { touch(); });
    // The lamp follows DSR as the dispatcher reads it, also when nothing else happens.
    connect(&comm, &MSComm::dsrChanged, this, [this] { touch(); });
    m_shown = statustext(m_facts);
}

void StatusLine::reset() {
    m_facts = StatusFacts{};
    m_progress = SendProgress{};
    m_queued = 0;
    m_sentBefore = 0;
    refresh();
}

void StatusLine::addReceived(quint64 bytes) {
    if (bytes == 0)
        return;
    m_facts.received += bytes;
    touch(Change::Counts);
}

void StatusLine::addReplies(quint64 replies) {
    if (replies == 0)
        return;
    m_facts.replies += replies;
    touch(Change::Counts);
}

void StatusLine::beginSend() {
    m_sentBefore = m_queued;
}

void StatusLine::endSend() {
    const auto total = static_cast<qint64>(m_queued - m_sentBefore);
    m_progress.start(total, m_comm.pendingOutput(), m_comm.lineSettings().baud);
    touch();
}

bool StatusLine::sending() {
    if (m_progress.running())
        m_progress.update(m_comm.pendingOutput());
    return m_progress.running();
}

SendProgress StatusLine::stopSend() {
    if (m_progress.running()) {
        const qint64 dropped = m_comm.dropPendingOutput();
        m_progress.stop(dropped);
        m_queued -= std::min<quint64>(m_queued, static_cast<quint64>(dropped));
        touch();
    }
    return m_progress;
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

void StatusLine::refresh() {
    m_facts.open = m_comm.PortOpen();
    m_facts.port = m_comm.CommPort();
    m_facts.settings = describeLineSettings(m_comm.lineSettings());
    m_facts.device = m_facts.open ? m_comm.backend()->name() : QString();
    m_facts.modemLines = m_facts.open && m_comm.backend()->hasModemLines();
    m_facts.dtr = m_comm.DTREnable();
    // Counted since the port opened, shown while it is open.
    if (const quint64 dropped = m_comm.droppedBytes(); dropped > 0 && m_facts.open)
        m_facts.dropped = dropped;
    else
        m_facts.dropped.reset();
    // As the dispatcher reads it; a module holds DSR only while its reply comes.
    m_facts.dsr = m_comm.DSRHolding();
    sending();
    // Sent is what has gone out: a long send's bytes count as the device takes them.
    m_facts.sent =
        m_queued - std::min<quint64>(m_queued, static_cast<quint64>(m_progress.pending()));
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
