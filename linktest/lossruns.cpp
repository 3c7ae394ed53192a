/*
 * Closed runs live on only as totals and the open one as a bare length, so that the readers can
 * add the open run without closing it.
 */
#include "linktest/lossruns.h"

#include <algorithm>

// The length must be at least 1, as 0 would give bin -1; both callers test m_open first.
int LossRuns::binOf(quint64 length) {
    if (length <= 2)
        return int(length) - 1;
    if (length <= 4)
        return 2;
    return length <= 8 ? 3 : 4;
}

void LossRuns::add(bool lost) {
    if (lost) {
        ++m_open;
        return;
    }
    if (m_open == 0)
        return;
    ++m_closed[size_t(binOf(m_open))];
    ++m_closedCount;
    m_closedLongest = std::max(m_closedLongest, m_open);
    m_open = 0;
}

quint64 LossRuns::longest() const {
    return std::max(m_closedLongest, m_open);
}

quint64 LossRuns::count() const {
    return m_closedCount + (m_open > 0 ? 1 : 0);
}

std::array<quint64, LossRuns::kBins> LossRuns::histogram() const {
    std::array<quint64, kBins> bins = m_closed;
    if (m_open > 0)
        ++bins[size_t(binOf(m_open))];
    return bins;
}
