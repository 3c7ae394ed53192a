#pragma once

#include "serial/linesettings.h"

#include <QElapsedTimer>

// The most that can have gone out on a line by now: a line takes its bytes one character time
// each, whatever a driver's counts say. A 16550's FIFO and a USB adapter's buffer hold bytes
// that the driver's output queue no longer counts; bytes handed over faster than the line runs
// are still on their way, and this says how many at least.
class LinePace {
public:
    void start(const LineSettings &settings);
    // Bytes handed to the device now.
    void handed(qint64 bytes);
    // Of the bytes handed, how many cannot have left the line yet.
    qint64 onTheWay() const;
    // Forgets what was handed (dropped, or the port closed).
    void clear();

private:
    qint64 m_charTimeNs = 0;
    qint64 m_handed = 0;   // since m_since
    QElapsedTimer m_since; // the line has been busy since
};
