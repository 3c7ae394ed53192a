#pragma once

#include <QtCore/qglobal.h>
#include <array>

// Runs of consecutive lost packets, in sequence order: the longest, how many, and their lengths
// in a small histogram (1, 2, 3–4, 5–8, more). A 10 % loss of single packets and one in runs of
// 20 are different links.
class LossRuns {
public:
    static constexpr int kBins = 5;
    // The histogram's bins, as the window and the export name them.
    static constexpr std::array<const char *, kBins> kBinNames{"1", "2", "3–4", "5–8", ">8"};

    // The next packet in sequence order: lost or not.
    void add(bool lost);
    // The runs, the one still open counted as it stands.
    quint64 longest() const;
    quint64 count() const;
    std::array<quint64, kBins> histogram() const;

    bool operator==(const LossRuns &) const = default;

private:
    static int binOf(quint64 length);
    std::array<quint64, kBins> m_closed{};
    quint64 m_closedCount = 0;
    quint64 m_closedLongest = 0;
    quint64 m_open = 0;
};
