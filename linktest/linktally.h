#pragma once

#include "linktest/linkreport.h"
#include "linktest/lossinterval.h"
#include "linktest/lossruns.h"
#include "linktest/roundtrips.h"
#include "linktest/testpacket.h"

#include <QtCore/qglobal.h>
#include <functional>
#include <optional>
#include <vector>

// What became of one packet, for the export: one line each.
struct PacketFate {
    enum Status { Arrived, Lost, Duplicate, OutOfOrder, CrcError, Late, InFlight };
    std::optional<quint32> sequence; // none for a packet whose CRC failed
    std::optional<qint64> sentMs;    // wall clock, milliseconds since the epoch
    std::optional<qint64> arrivedMs;
    std::optional<qint64> roundTripMs;
    Status status = Arrived;
};

// One way of the link, told apart by the peer's reports: of the packets counted (those whose
// fate on this way is known), how many arrived whole.
struct DirectionFigures {
    quint64 counted = 0;
    quint64 arrived = 0;
    double lossPercent = 0;
    std::optional<LossInterval> interval;

    bool operator==(const DirectionFigures &) const = default;
};

struct LinkFigures {
    quint64 sent = 0;
    quint64 received = 0; // whole, once each; late ones among them
    quint64 lost = 0;
    quint64 duplicates = 0;
    quint64 outOfOrder = 0;
    quint64 crcErrors = 0;
    quint64 late = 0;       // back after they had been given up
    quint64 inFlight = 0;   // sent, neither back nor given up yet
    double lossPercent = 0; // of the packets whose fate is known
    std::optional<LossInterval> lossInterval;
    LossRuns lossRuns; // of 丢失 packets, in sequence order
    std::optional<qint64> roundTripLeast;
    std::optional<double> roundTripMean;
    std::optional<qint64> roundTripMedian;
    std::optional<qint64> roundTripMost;
    std::optional<qint64> roundTrip95;
    double bytesPerSecond = 0; // of test packets received, over the time they flowed
    // The sender's, once the peer has reported: 去程 to the peer, 回程 of what reached it.
    std::optional<DirectionFigures> outbound;
    std::optional<DirectionFigures> inbound;
};

// The counts of one test, in fixed memory however long it runs.
//
// Both sides keep the last kWindow sequence numbers in a ring, one slot a packet, and hand each
// packet's one line to the sink in sequence order once its slot is needed again or the test
// ends, so that what comes late still changes its line.
//
// The sender's side (发送) waits for each packet's echo until it is given up as lost,
// lostAfterMs() after it went. An echo that comes after that is late (迟到): received, no longer
// lost. One that comes back twice is a duplicate, one that comes back before an earlier one out
// of order.
//
// The receiving side (接收, 回送) follows the sequence numbers of one test: it expects every
// number from the least to the greatest it has seen, and counts the missing as lost, a number
// seen before as a duplicate, one below the greatest seen as out of order.
//
// The sender takes the peer's reports of what it received: packets up to the greatest number
// reported count as reached as many as the report says, later ones as their echoes tell; what
// reached the peer and did not come back whole was lost on the way back.
//
// On both sides a packet whose CRC failed is counted once as 误码; where the whole packets on
// either side of it tell which it was (the numbers between them are as many as the damaged
// packets), those packets are 误码 in their lines and not lost.
class LinkTally {
public:
    enum class Side { Sender, Receiver };
    static constexpr qint64 kLostAfterMs = 5000;
    static constexpr quint32 kWindow = 16384; // packets followed at once

    using FateSink = std::function<void(const PacketFate &)>;

    LinkTally(Side side, qint64 startedMs, FateSink sink, qint64 lostAfterMs = kLostAfterMs);

    void sent(quint32 sequence, qint64 nowMs, int bytes);
    // The sender: a packet still waited for left at `atMs`, as the port's line was timed apart
    // from its writing; its round trip counts from then.
    void departed(quint32 sequence, qint64 atMs);
    // A packet that arrived whole: on the sender's side an echo of its own.
    void arrived(const testpacket::Header &header, qint64 nowMs);
    void crcFailed(qint64 nowMs);
    // The sender: the peer's report of what it received of this test.
    void reported(const linkreport::Report &report, qint64 nowMs);
    bool reporting() const { return m_report.has_value(); }
    std::optional<qint64> lastReportMs() const { return m_lastReportMs; }
    std::optional<qint64> lastArrivalMs() const { return m_lastArrivalMs; }
    // The receiver: the greatest number seen of the test, none before the first.
    std::optional<quint32> greatestSeen() const;
    // The receiving side in 回送 wrote a packet of this test back.
    void echoed() { ++m_counts.sent; }
    // Gives up what has waited too long.
    void expire(qint64 nowMs);
    // The test ended: every line still held goes to the sink; what is still waited for stays
    // in flight (在途), neither back nor lost.
    void end(qint64 nowMs);
    // Whether the sender still waits for an echo.
    bool waiting() const { return m_inFlight > 0; }
    // Packets waited for that went after the last one that came back: the channel's backlog.
    quint64 aheadOfEchoes() const;
    // When the oldest packet waited for is given up; none while none is waited for.
    std::optional<qint64> nextGiveUpMs() const;
    qint64 lostAfterMs() const;
    std::optional<qint64> leastRoundTrip() const { return m_roundTrips.least(); }
    std::optional<quint16> testId() const { return m_testId; }
    void setTestId(quint16 id) { m_testId = id; }
    // The mean of the round trips since the last call; none when none came.
    std::optional<double> takeRoundTripMean();
    // The lines not yet handed to the sink, in order, as they read now.
    void heldFates(const FateSink &visit) const;

    // `flowing`: packets still go; once not, the rate is over the time until the last arrival.
    LinkFigures figures(qint64 nowMs, bool flowing = true) const;

private:
    struct Slot {
        quint32 sequence = 0;
        qint64 sentMs = -1;
        qint64 arrivedMs = -1;
        quint32 copies = 0;
        enum State : quint8 { Empty, Waiting, Back, Lost, Damaged } state = Empty;
        bool late = false;
        bool outOfOrder = false;
    };
    void senderArrived(const testpacket::Header &header, qint64 nowMs);
    void receiverArrived(const testpacket::Header &header, qint64 nowMs);
    void passOver(qint64 sequence);
    void counted(const testpacket::Header &header, qint64 nowMs);
    void attributeDamage(qint64 after, qint64 before);
    Slot &slot(qint64 sequence) { return m_slots[size_t(sequence % kWindow)]; }
    const Slot &slot(qint64 sequence) const { return m_slots[size_t(sequence % kWindow)]; }
    PacketFate fateOf(const Slot &slot) const;
    void writeLine();
    void addDirections(LinkFigures &f) const;
    static qint64 sentAt(quint32 stamp, qint64 nowMs);

    Side m_side;
    qint64 m_startedMs;
    FateSink m_sink;
    qint64 m_lostAfterMs;
    bool m_ended = false;
    LinkFigures m_counts;
    RoundTrips m_roundTrips;
    double m_sampleSum = 0;
    int m_sampleCount = 0;
    quint64 m_bytesReceived = 0;
    std::optional<qint64> m_firstArrivalMs;
    std::optional<qint64> m_lastArrivalMs;
    std::optional<quint16> m_testId;

    // The packets from m_written to m_next, by sequence modulo the window; m_oldest: the first
    // that may still be waited for.
    std::vector<Slot> m_slots;
    qint64 m_written = 0;
    qint64 m_oldest = 0;
    qint64 m_next = 0;
    bool m_begun = false;
    quint64 m_inFlight = 0;
    quint64 m_missing = 0; // receiver: numbers passed over, not seen yet
    quint64 m_damagedKnown = 0;
    std::optional<qint64> m_greatestBack;
    qint64 m_mostOnTime = 0; // the longest round trip of an echo not given up
    bool m_wroteAny = false;
    qint64 m_first = 0;
    LossRuns m_runs; // of the lines written
    std::optional<linkreport::Report> m_report;
    std::optional<qint64> m_lastReportMs;
    // The sequence of the last whole packet to arrive, -1 before any, and the damaged ones since.
    qint64 m_lastWhole = -1;
    quint32 m_damagedSince = 0;
    qint64 m_lastDamagedMs = 0;
};
