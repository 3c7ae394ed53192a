#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

// The serial control's receive buffer: the bytes that wait, in arrival order, each with the DSR
// level that held when it arrived. Like a serial driver's buffer it has a fixed size; bytes that
// arrive when it is full are dropped.
//
// Readers see the waiting bytes up to a change of DSR level and no further: bytes that came
// under the other level are held back until the control releases them, so that one read never
// mixes replies with payload unless the control lets it.
class ReceiveBuffer {
public:
    // 4 MiB: over six minutes at 115 200 baud, hours at the module's own rates.
    static constexpr qsizetype kCapacity = qsizetype(4) << 20;
    // Taken bytes are moved out of the way once this many lead the rest and they are the larger
    // part; until then a take only moves a position.
    static constexpr qsizetype kCompactAfter = qsizetype(64) << 10;

    explicit ReceiveBuffer(qsizetype capacity = kCapacity) : m_capacity(capacity) {}

    // Keeps what fits and returns how many bytes were dropped.
    qsizetype arrive(QByteArrayView bytes, bool dsr);
    // The bytes a reader may take now, all of them under the level of the first.
    qsizetype readable() const { return m_readable; }
    // Every waiting byte, held back or not.
    qsizetype size() const { return m_bytes.size() - m_pos; }
    // The level of the first readable byte; false when none is readable.
    bool headDsr() const { return m_readable > 0 && m_runs.front().dsr; }
    bool holdsBack() const { return m_readable < size(); }
    // Takes up to `count` readable bytes.
    QByteArray take(qsizetype count);
    // Makes the next held-back run readable, behind what is readable already.
    void release();
    void clear();

private:
    struct Run {
        qsizetype length = 0;
        bool dsr = false;
    };

    qsizetype m_capacity;
    QByteArray m_bytes;
    qsizetype m_pos = 0;      // m_bytes[0, m_pos) was taken
    std::deque<Run> m_runs;   // the waiting bytes by DSR level, in order
    qsizetype m_readable = 0; // the first m_readable waiting bytes
    qsizetype m_readableRuns = 0;
};
