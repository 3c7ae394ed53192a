/*
 * Gathers bytes of one kind and passes them to the sink when the kind changes, 32 bytes are
 * reached or 50 ms pass without a byte. take() fills the buffer and sends off full bursts itself.
 * A shorter rest waits for the gap timer, a change of kind or endBurst().
 */
#include "log/burstgrouper.h"

BurstGrouper::BurstGrouper(std::function<qint64()> now, Sink sink, QObject *parent)
    : QObject(parent), m_now(std::move(now)), m_sink(std::move(sink)) {
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, &BurstGrouper::onGap);
}

void BurstGrouper::take(logline::Kind kind, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    if (!m_burst.isEmpty() && kind != m_kind)
        endBurst();
    m_kind = kind;
    while (!bytes.isEmpty()) {
        if (m_burst.isEmpty())
            m_burstStart = m_now();
        const qsizetype part = std::min(kBytes - m_burst.size(), bytes.size());
        m_burst.append(bytes.first(part));
        bytes = bytes.sliced(part);
        if (m_burst.size() == kBytes) {
            const QByteArray full = std::exchange(m_burst, {});
            if (!m_sink(m_burstStart, m_kind, full)) {
                clear();
                return;
            }
        }
    }
    m_sinceByte.start();
    if (!m_burst.isEmpty() && !m_gap.isActive())
        m_gap.start(kGapMs);
}

void BurstGrouper::endBurst() {
    if (m_burst.isEmpty())
        return;
    m_sink(m_burstStart, m_kind, std::exchange(m_burst, {}));
}

void BurstGrouper::clear() {
    m_burst.clear();
    m_gap.stop();
}

void BurstGrouper::onGap() {
    if (m_burst.isEmpty())
        return;
    const qint64 quiet = m_sinceByte.elapsed();
    // take() does not restart a running timer: if the last bytes came 30 ms ago, the wait goes on
    // for the other 20 ms.
    if (quiet < kGapMs) {
        m_gap.start(static_cast<int>(kGapMs - quiet));
        return;
    }
    endBurst();
}
