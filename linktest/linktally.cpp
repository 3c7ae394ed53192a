/*
 * Decides what became of each packet, counts it and hands the fate to the sink. On the sender's
 * side sent() fills a slot, senderArrived() or expire() settles it, and m_oldest moves over
 * settled slots until it meets one that still waits. The receiver's side has no slots:
 * receiverArrived() keeps a range of numbers with seen flags, and its losses are worked out in
 * figures() alone, so they never reach the sink.
 */
#include "linktest/linktally.h"

#include <algorithm>

LinkTally::LinkTally(Side side, qint64 startedMs, FateSink sink)
    : m_side(side), m_startedMs(startedMs), m_sink(std::move(sink)) {
    if (side == Side::Sender)
        m_slots.resize(kWindow);
    else
        m_seen.resize(kWindow, false);
}

// With nowMs at 4294967300, whose low 32 bits are 4, a stamp of 4294967290 is 10 ms old, because
// the unsigned subtraction wraps; the result is 4294967290.
qint64 LinkTally::sentAt(quint32 stamp, qint64 nowMs) {
    // The stamp is the low 32 bits of the sender's clock; on one machine, or clocks that agree,
    // the time since is the difference of the low bits.
    return nowMs - qint64(quint32(quint32(nowMs) - stamp));
}

// A slowest round trip of 2000 ms gives 6000; up to 1666 ms, or with none measured, kLostAfterMs
// holds.
qint64 LinkTally::lostAfterMs() const {
    return std::max<qint64>(kLostAfterMs, 3 * m_roundTrips.most().value_or(0));
}

void LinkTally::sent(quint32 sequence, qint64 nowMs, int bytes) {
    (void)bytes;
    if (m_side != Side::Sender)
        return;
    // A window full of waiting packets gives up the oldest: memory stays as it is.
    while (m_next - m_oldest >= kWindow)
        expire(nowMs + lostAfterMs(), false);
    // Sequences must come as 0, 1, 2 and so on, since expire() walks every number from m_oldest to
    // m_next. Here 16389 takes over the slot of 5.
    m_slots[sequence % kWindow] = {sequence, nowMs, Slot::Waiting};
    m_next = sequence + 1;
    ++m_counts.sent;
}

void LinkTally::arrived(const testpacket::Header &header, qint64 nowMs) {
    if (m_testId && header.testId != *m_testId)
        return; // another test's packet
    if (m_side == Side::Sender)
        senderArrived(header, nowMs);
    else
        receiverArrived(header, nowMs);
}

void LinkTally::senderArrived(const testpacket::Header &header, qint64 nowMs) {
    const quint32 sequence = header.sequence;
    // Once 16389 is sent, m_next is 16390: an echo of 6 is still judged, while one of 5 is dropped
    // because its slot has been reused.
    if (sequence >= m_next || m_next - sequence > kWindow)
        return; // not one this test sent, or too long ago to tell
    Slot &slot = m_slots[sequence % kWindow];
    if (slot.sequence != sequence || slot.state == Slot::Empty)
        return;
    PacketFate fate{sequence, slot.sentMs, nowMs, std::nullopt, PacketFate::Duplicate};
    if (slot.state == Slot::Back) {
        ++m_counts.duplicates;
    } else if (slot.state == Slot::Lost) {
        // Back after it was given up: late, counted out of order, and still lost.
        fate.status = PacketFate::OutOfOrder;
        ++m_counts.outOfOrder;
    } else {
        slot.state = Slot::Back;
        const qint64 roundTrip = nowMs - sentAt(header.sentMs, nowMs);
        m_roundTrips.add(roundTrip);
        fate.roundTripMs = roundTrip;
        ++m_counts.received;
        m_bytesReceived += header.length;
        fate.status = PacketFate::Arrived;
        // A packet that was overtaken counts both as received and as out of order, so the two
        // figures overlap.
        if (m_greatestBack && sequence < *m_greatestBack) {
            ++m_counts.outOfOrder;
            fate.status = PacketFate::OutOfOrder;
        }
        m_greatestBack = std::max(m_greatestBack.value_or(0), sequence);
    }
    tell(fate);
    // Moves m_oldest past settled slots, so waiting() turns false as soon as the last echo is in;
    // LinkRun::received() relies on that.
    expire(nowMs);
}

void LinkTally::receiverArrived(const testpacket::Header &header, qint64 nowMs) {
    if (!m_testId)
        m_testId = header.testId;
    // Signed and 64 bits wide, so that m_greatest - kWindow can fall below zero early in a test
    // instead of wrapping.
    const qint64 sequence = header.sequence;
    PacketFate fate{header.sequence, sentAt(header.sentMs, nowMs), nowMs, std::nullopt,
                    PacketFate::Arrived};
    if (!m_least) {
        m_least = m_greatest = sequence;
    } else if (sequence > m_greatest) {
        // The numbers passed over are not seen yet.
        for (qint64 s = m_greatest + 1; s < sequence && s <= m_greatest + kWindow; ++s)
            m_seen[size_t(s % kWindow)] = false;
        m_greatest = sequence;
    } else if (sequence <= m_greatest - kWindow) {
        ++m_counts.outOfOrder; // too far back to tell whether it came before
        fate.status = PacketFate::OutOfOrder;
        tell(fate);
        return;
    }
    const auto bit = size_t(sequence % kWindow);
    // Nothing below m_least has been accepted yet, so this is no duplicate; it widens the expected
    // range downwards.
    if (sequence < *m_least) {
        m_least = sequence;
    } else if (m_seen[bit]) {
        ++m_counts.duplicates;
        fate.status = PacketFate::Duplicate;
        tell(fate);
        return;
    }
    m_seen[bit] = true;
    ++m_distinct;
    ++m_counts.received;
    m_bytesReceived += header.length;
    if (sequence < m_greatest) {
        ++m_counts.outOfOrder;
        fate.status = PacketFate::OutOfOrder;
    }
    tell(fate);
}

// The header may be damaged, so no sequence is reported. On the sender's side the packet's slot
// goes on waiting until a whole echo comes or expire() gives it up.
void LinkTally::crcFailed(qint64 nowMs) {
    ++m_counts.crcErrors;
    tell({std::nullopt, std::nullopt, nowMs, std::nullopt, PacketFate::CrcError});
}

void LinkTally::expire(qint64 nowMs, bool all) {
    if (m_side != Side::Sender)
        return;
    const qint64 limit = lostAfterMs();
    while (m_oldest < m_next) {
        Slot &slot = m_slots[m_oldest % kWindow];
        if (slot.state == Slot::Waiting) {
            // With a limit of 5000, a packet sent at 1000 is given up at 6000. A younger one stops
            // the walk, since those behind it were sent later.
            if (!all && nowMs - slot.sentMs < limit)
                break;
            slot.state = Slot::Lost;
            ++m_counts.lost;
            tell({slot.sequence, slot.sentMs, std::nullopt, std::nullopt, PacketFate::Lost});
        }
        ++m_oldest;
    }
}

LinkFigures LinkTally::figures(qint64 nowMs) const {
    LinkFigures f = m_counts;
    quint64 decided = 0;
    if (m_side == Side::Sender) {
        // Packets still under way are left out: 90 received, 5 lost and 5 waiting give 5 of 95,
        // about 5.3%.
        decided = f.received + f.lost;
    } else if (m_least) {
        // Hearing 10 and then 8 makes 3 expected and 2 distinct, so 9 is the one lost.
        const auto expected = quint64(m_greatest - *m_least + 1);
        f.lost = expected - std::min(expected, m_distinct);
        decided = expected;
    }
    f.lossPercent = decided ? 100.0 * double(f.lost) / double(decided) : 0.0;
    f.roundTripLeast = m_roundTrips.least();
    f.roundTripMean = m_roundTrips.mean();
    f.roundTripMost = m_roundTrips.most();
    f.roundTrip95 = m_roundTrips.percentile95();
    const qint64 elapsed = nowMs - m_startedMs;
    f.bytesPerSecond = elapsed > 0 ? double(m_bytesReceived) * 1000.0 / double(elapsed) : 0.0;
    return f;
}
