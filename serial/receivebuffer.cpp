/*
 * Stores bytes in one array and their DSR levels as run lengths beside it. The run lengths add up
 * to size(), and m_readable is the sum of the first m_readableRuns of them.
 */
#include "serial/receivebuffer.h"

#include <algorithm>
#include <utility>

qsizetype ReceiveBuffer::arrive(QByteArrayView bytes, bool dsr) {
    const qsizetype kept = std::min(bytes.size(), m_capacity - size());
    if (kept <= 0)
        return bytes.size();
    m_bytes.append(bytes.first(kept));
    // Read before a run is added. Bytes joining a held-back run must stay held back too.
    const bool nothingHeld = m_readableRuns == qsizetype(m_runs.size());
    if (m_runs.empty()) {
        m_runs.push_back({kept, dsr});
        m_readableRuns = 1;
        m_readable = kept;
    } else if (m_runs.back().dsr == dsr) {
        m_runs.back().length += kept;
        if (nothingHeld)
            m_readable += kept;
    } else {
        m_runs.push_back({kept, dsr});
    }
    return bytes.size() - kept;
}

QByteArray ReceiveBuffer::take(qsizetype count) {
    count = std::clamp<qsizetype>(count, 0, m_readable);
    if (count == 0)
        return {};
    QByteArray bytes = m_pos == 0 && count == m_bytes.size() ? std::exchange(m_bytes, QByteArray())
                                                             : m_bytes.mid(m_pos, count);
    m_pos += count;
    m_readable -= count;
    // One take can span several runs once release has joined them.
    for (qsizetype left = count; left > 0;) {
        Run &run = m_runs.front();
        const qsizetype used = std::min(left, run.length);
        run.length -= used;
        left -= used;
        if (run.length == 0) {
            m_runs.pop_front();
            --m_readableRuns;
        }
    }
    if (m_pos >= m_bytes.size()) {
        m_bytes.clear();
        // With 70000 of 100000 bytes taken, the remaining 30000 move to the front; a move
        // therefore shifts fewer bytes than were taken.
        m_pos = 0;
    } else if (m_pos >= kCompactAfter && m_pos > m_bytes.size() / 2) {
        m_bytes.remove(0, m_pos);
        m_pos = 0;
    }
    return bytes;
}

void ReceiveBuffer::release() {
    if (m_readableRuns >= qsizetype(m_runs.size()))
        return;
    // This index is the first held-back run.
    m_readable += m_runs[size_t(m_readableRuns)].length;
    ++m_readableRuns;
}

void ReceiveBuffer::clear() {
    m_bytes.clear();
    m_pos = 0;
    m_runs.clear();
    m_readable = 0;
    m_readableRuns = 0;
}
