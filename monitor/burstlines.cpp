#include "monitor/burstlines.h"

#include "log/sessionlog.h"
#include "serial/mscomm.h"

BurstLines::BurstLines(MSComm &comm, QObject *parent) : QObject(parent) {
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, &BurstLines::onGap);
    using logline::Kind;
    connect(&comm, &MSComm::sent, this, [this](const QByteArray &bytes, bool dtr) {
        traffic(dtr ? Kind::CommandSent : Kind::PayloadSent, bytes);
    });
    connect(&comm, &MSComm::arrived, this, [this](const QByteArray &bytes, bool dsr) {
        traffic(dsr ? Kind::ReplyReceived : Kind::PayloadReceived, bytes);
    });
}

void BurstLines::traffic(logline::Kind kind, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    if (!m_burst.isEmpty() && kind != m_kind)
        endBurst();
    m_kind = kind;
    while (!bytes.isEmpty()) {
        if (m_burst.isEmpty())
            m_burstStart = QDateTime::currentMSecsSinceEpoch();
        const qsizetype part = std::min(SessionLog::kBurstBytes - m_burst.size(), bytes.size());
        m_burst.append(bytes.first(part));
        bytes = bytes.sliced(part);
        if (m_burst.size() == SessionLog::kBurstBytes)
            endBurst();
    }
    m_sinceByte.start();
    if (!m_burst.isEmpty() && !m_gap.isActive())
        m_gap.start(SessionLog::kBurstGapMs);
}

void BurstLines::onGap() {
    const qint64 quiet = m_sinceByte.elapsed();
    if (quiet < SessionLog::kBurstGapMs && !m_burst.isEmpty()) {
        m_gap.start(int(SessionLog::kBurstGapMs - quiet));
        return;
    }
    endBurst();
}

void BurstLines::endBurst() {
    if (m_burst.isEmpty())
        return;
    m_line.truncate(0);
    // As the session log: each direction's text runs on from its line before.
    logline::appendTraffic(m_line, m_clock, m_burstStart, m_kind, m_burst,
                           &m_text[m_kind == logline::Kind::PayloadSent ? 0 : 1]);
    m_burst.clear();
    emit line(QString::fromUtf8(m_line));
}
