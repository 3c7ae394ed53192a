/*
 * Counts each round trip in its millisecond's bin and keeps the sum and the extremes exactly
 * beside it, so that only percentile() has to walk the histogram.
 */
#include "linktest/roundtrips.h"

#include <algorithm>

RoundTrips::RoundTrips() : m_histogram(kLongestMs + 1, 0) {}

void RoundTrips::add(qint64 ms) {
    // A negative time counts as 0, which also keeps the index below in range.
    ms = std::max<qint64>(ms, 0);
    ++m_histogram[std::min<qint64>(ms, kLongestMs)];
    // The first time after a clear() overwrites both extremes, so clear() need not reset them.
    m_least = m_count == 0 ? ms : std::min(m_least, ms);
    m_most = m_count == 0 ? ms : std::max(m_most, ms);
    m_sum += double(ms);
    ++m_count;
}

void RoundTrips::clear() {
    std::fill(m_histogram.begin(), m_histogram.end(), 0);
    m_count = 0;
    m_sum = 0;
}

std::optional<qint64> RoundTrips::least() const {
    return m_count ? std::optional(m_least) : std::nullopt;
}

std::optional<qint64> RoundTrips::most() const {
    return m_count ? std::optional(m_most) : std::nullopt;
}

std::optional<double> RoundTrips::mean() const {
    return m_count ? std::optional(m_sum / double(m_count)) : std::nullopt;
}

std::optional<qint64> RoundTrips::percentile(int percent) const {
    if (m_count == 0)
        return std::nullopt;
    // The rank, rounded up: for 95, 95 of 100 round trips are at or below it.
    const quint64 rank = (m_count * quint64(percent) + 99) / 100;
    quint64 seen = 0;
    for (qint64 ms = 0; ms <= kLongestMs; ++ms) {
        seen += m_histogram[ms];
        // The last bin mixes all times from a minute up, so a rank that falls there can only be
        // answered with the longest.
        if (seen >= rank)
            return ms < kLongestMs ? std::min(ms, m_most) : m_most; // the last holds the longest
    }
    return m_most;
}
