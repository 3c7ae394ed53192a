#pragma once

#include <QtCore/qglobal.h>
#include <optional>
#include <vector>

// Round trips in whole milliseconds: least, mean, median, most and the 95th percentile, from a
// histogram of fixed size (one count a millisecond up to a minute, the rest in the last), so
// that it costs the same after a day as after a second.
class RoundTrips {
public:
    static constexpr int kLongestMs = 60'000;

    RoundTrips();
    void add(qint64 ms);
    void clear();
    quint64 count() const { return m_count; }
    std::optional<qint64> least() const;
    std::optional<qint64> most() const;
    std::optional<double> mean() const;
    // The least time that at least 95% of the round trips took no longer than; the longest
    // when that is beyond a minute.
    std::optional<qint64> percentile95() const { return percentile(95); }
    // The least time that at least half of the round trips took no longer than.
    std::optional<qint64> median() const { return percentile(50); }

private:
    std::optional<qint64> percentile(int percent) const;
    std::vector<quint32> m_histogram;
    quint64 m_count = 0;
    qint64 m_least = 0;
    qint64 m_most = 0;
    double m_sum = 0;
};
