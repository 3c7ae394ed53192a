#pragma once

#include "linktest/roundtrips.h"
#include "linktest/testpacket.h"

#include <QtCore/qglobal.h>
#include <functional>
#include <optional>
#include <vector>

// What became of one packet, for the export: one line each.
struct PacketFate {
    enum Status { Arrived, Lost, Duplicate, OutOfOrder, CrcError };
    std::optional<quint32> sequence; // none for a packet whose CRC failed
    std::optional<qint64> sentMs;    // wall clock, milliseconds since the epoch
    std::optional<qint64> arrivedMs;
    std::optional<qint64> roundTripMs;
    Status status = Arrived;
};

struct LinkFigures {
    quint64 sent = 0;
    quint64 received = 0;
    quint64 lost = 0;
    quint64 duplicates = 0;
    quint64 outOfOrder = 0;
    quint64 crcErrors = 0;
    double lossPercent = 0; // of the packets whose fate is known
    std::optional<qint64> roundTripLeast;
    std::optional<double> roundTripMean;
    std::optional<qint64> roundTripMost;
    std::optional<qint64> roundTrip95;
    double bytesPerSecond = 0; // of test packets received, since the test began
};

// The counts of one test, in fixed memory however long it runs.
//
// The sender's side (发送) keeps each packet it sent until its echo comes back or it is given up
// as lost, kLostAfterMs after it went (longer when round trips are longer). A packet that comes
// back twice is a duplicate, one that comes back before an earlier one out of order.
//
// The receiving side (接收, 回送) follows the sequence numbers of one test (the first it hears):
// it expects every number from the least to the greatest it has seen, and counts the missing as
// lost, a number seen before as a duplicate, one below the greatest seen as out of order.
class LinkTally {
public:
    enum class Side { Sender, Receiver };
    static constexpr qint64 kLostAfterMs = 5000;
    static constexpr quint32 kWindow = 16384; // packets followed at once

    using FateSink = std::function<void(const PacketFate &)>;

    LinkTally(Side side, qint64 startedMs, FateSink sink);

    void sent(quint32 sequence, qint64 nowMs, int bytes);
    // A packet that arrived whole: on the sender's side an echo of its own.
    void arrived(const testpacket::Header &header, qint64 nowMs);
    void crcFailed(qint64 nowMs);
    // Gives up what has waited too long; `all`: everything still waited for (the test ended).
    void expire(qint64 nowMs, bool all = false);
    // Whether the sender still waits for an echo.
    bool waiting() const { return m_oldest < m_next; }
    std::optional<quint16> testId() const { return m_testId; }
    void setTestId(quint16 id) { m_testId = id; }

    LinkFigures figures(qint64 nowMs) const;

private:
    struct Slot {
        quint32 sequence = 0;
        qint64 sentMs = 0;
        enum State : quint8 { Empty, Waiting, Back, Lost } state = Empty;
    };
    void senderArrived(const testpacket::Header &header, qint64 nowMs);
    void receiverArrived(const testpacket::Header &header, qint64 nowMs);
    void tell(PacketFate fate) const {
        if (m_sink)
            m_sink(fate);
    }
    qint64 lostAfterMs() const;
    static qint64 sentAt(quint32 stamp, qint64 nowMs);

    Side m_side;
    qint64 m_startedMs;
    FateSink m_sink;
    LinkFigures m_counts;
    RoundTrips m_roundTrips;
    quint64 m_bytesReceived = 0;
    std::optional<quint16> m_testId;

    // Sender: the packets from m_oldest to m_next, by sequence modulo the window.
    std::vector<Slot> m_slots;
    quint32 m_oldest = 0;
    quint32 m_next = 0;
    std::optional<quint32> m_greatestBack;

    // Receiver: which of the kWindow numbers up to the greatest have been seen.
    std::vector<bool> m_seen;
    std::optional<qint64> m_least;
    qint64 m_greatest = 0;
    quint64 m_distinct = 0;
};
