#include "linktest/linktally.h"

#include <algorithm>

LinkTally::LinkTally(Side side, qint64 startedMs, FateSink sink, qint64 lostAfterMs)
    : m_side(side), m_startedMs(startedMs), m_sink(std::move(sink)), m_lostAfterMs(lostAfterMs),
      m_slots(kWindow) {}

// With nowMs at 4294967300, whose low 32 bits are 4, a stamp of 4294967290 is 10 ms old, because
// the unsigned subtraction wraps; the result is 4294967290.
qint64 LinkTally::sentAt(quint32 stamp, qint64 nowMs) {
    // The stamp is the low 32 bits of the sender's clock; on one machine, or clocks that agree,
    // the time since is the difference of the low bits.
    return nowMs - qint64(quint32(quint32(nowMs) - stamp));
}

qint64 LinkTally::lostAfterMs() const {
    return std::max<qint64>(m_lostAfterMs, 3 * m_mostOnTime);
}

void LinkTally::sent(quint32 sequence, qint64 nowMs, int bytes) {
    (void)bytes;
    if (m_side != Side::Sender)
        return;
    if (!m_begun) {
        m_begun = true;
        m_written = m_oldest = m_next = m_first = sequence;
    }
    // The ring is full: the oldest packet's line is written, given up first if still waited
    // for, so that memory stays as it is.
    while (m_next - m_written >= kWindow) {
        Slot &oldest = slot(m_written);
        if (oldest.state == Slot::Waiting) {
            oldest.state = Slot::Lost;
            --m_inFlight;
            ++m_counts.lost;
        }
        writeLine();
    }
    m_oldest = std::max(m_oldest, m_written);
    slot(m_next) = {quint32(m_next), nowMs, -1, 0, Slot::Waiting, false, false};
    ++m_next;
    ++m_inFlight;
    ++m_counts.sent;
}

void LinkTally::departed(quint32 sequence, qint64 atMs) {
    if (m_side != Side::Sender || !m_begun || sequence < m_oldest || sequence >= m_next)
        return;
    Slot &s = slot(sequence);
    if (s.sequence == sequence && s.state == Slot::Waiting)
        s.sentMs = std::max(s.sentMs, atMs);
}

void LinkTally::arrived(const testpacket::Header &header, qint64 nowMs) {
    if (m_testId && header.testId != *m_testId)
        return; // another test's packet
    if (m_side == Side::Sender)
        senderArrived(header, nowMs);
    else
        receiverArrived(header, nowMs);
}

void LinkTally::counted(const testpacket::Header &header, qint64 nowMs) {
    ++m_counts.received;
    m_bytesReceived += header.length;
    if (!m_firstArrivalMs)
        m_firstArrivalMs = nowMs;
    m_lastArrivalMs = nowMs;
}

void LinkTally::senderArrived(const testpacket::Header &header, qint64 nowMs) {
    const qint64 sequence = header.sequence;
    if (!m_begun || sequence >= m_next || sequence < m_written)
        return; // not one this test sent, or too long ago to tell
    Slot &s = slot(sequence);
    if (s.state == Slot::Empty)
        return;
    attributeDamage(m_lastWhole, sequence);
    m_lastWhole = sequence;
    m_damagedSince = 0;
    if (s.state == Slot::Back) {
        ++s.copies;
        ++m_counts.duplicates;
        return;
    }
    if (s.state == Slot::Waiting) {
        --m_inFlight;
    } else if (s.state == Slot::Lost) {
        // Back after it was given up: late, and no longer lost.
        s.late = true;
        --m_counts.lost;
        ++m_counts.late;
    } else {
        --m_damagedKnown; // a whole copy of one taken for damaged
    }
    s.state = Slot::Back;
    s.arrivedMs = nowMs;
    const qint64 roundTrip = nowMs - s.sentMs;
    m_roundTrips.add(roundTrip);
    m_sampleSum += double(roundTrip);
    ++m_sampleCount;
    if (!s.late)
        m_mostOnTime = std::max(m_mostOnTime, roundTrip);
    counted(header, nowMs);
    if (!s.late && m_greatestBack && sequence < *m_greatestBack) {
        s.outOfOrder = true;
        ++m_counts.outOfOrder;
    }
    m_greatestBack = std::max(m_greatestBack.value_or(0), sequence);
    expire(nowMs);
}

void LinkTally::passOver(qint64 sequence) {
    // Numbers beyond what the ring can hold are counted missing without lines of their own.
    if (sequence - m_next > qint64(kWindow)) {
        while (m_written < m_next)
            writeLine();
        const qint64 skipped = sequence - m_next - kWindow;
        m_missing += quint64(skipped);
        m_next += skipped;
        m_written = m_next;
    }
    for (; m_next <= sequence; ++m_next) {
        while (m_next - m_written >= kWindow)
            writeLine();
        slot(m_next) = {quint32(m_next), -1, -1, 0, Slot::Waiting, false, false};
        ++m_missing;
    }
}

void LinkTally::receiverArrived(const testpacket::Header &header, qint64 nowMs) {
    if (!m_testId)
        m_testId = header.testId;
    const qint64 sequence = header.sequence;
    if (!m_begun) {
        m_begun = true;
        m_written = m_next = sequence;
    }
    if (sequence >= m_next) {
        passOver(sequence);
    } else if (sequence < m_written) {
        if (m_wroteAny || m_next - sequence > qint64(kWindow)) {
            ++m_counts.outOfOrder; // too far back to tell whether it came before
            return;
        }
        // Below the first number heard: those between are expected too.
        for (qint64 s = m_written - 1; s >= sequence; --s) {
            slot(s) = {quint32(s), -1, -1, 0, Slot::Waiting, false, false};
            ++m_missing;
        }
        m_written = sequence;
    }
    attributeDamage(m_lastWhole, sequence);
    m_lastWhole = sequence;
    m_damagedSince = 0;
    Slot &s = slot(sequence);
    if (s.state == Slot::Back) {
        ++s.copies;
        ++m_counts.duplicates;
        return;
    }
    if (s.state == Slot::Waiting)
        --m_missing;
    else
        --m_damagedKnown;
    s.state = Slot::Back;
    s.sentMs = sentAt(header.sentMs, nowMs);
    s.arrivedMs = nowMs;
    counted(header, nowMs);
    if (sequence < m_next - 1) {
        s.outOfOrder = true;
        ++m_counts.outOfOrder;
    }
}

void LinkTally::crcFailed(qint64 nowMs) {
    ++m_counts.crcErrors;
    ++m_damagedSince;
    m_lastDamagedMs = nowMs;
}

void LinkTally::reported(const linkreport::Report &report, qint64 nowMs) {
    if (m_side != Side::Sender || (m_testId && report.testId != *m_testId))
        return;
    // Reports may pass each other; the counts only grow within a test.
    if (!m_report || report.greatest > m_report->greatest ||
        (report.greatest == m_report->greatest && report.received >= m_report->received))
        m_report = report;
    m_lastReportMs = nowMs;
}

std::optional<quint32> LinkTally::greatestSeen() const {
    if (m_side != Side::Receiver || !m_begun)
        return std::nullopt;
    return quint32(m_next - 1);
}

void LinkTally::addDirections(LinkFigures &f) const {
    if (!m_report || !m_begun)
        return;
    const qint64 greatest = std::min<qint64>(m_report->greatest, m_next - 1);
    // Up to the greatest number reported, the report tells how many reached the peer.
    quint64 counted = quint64(std::max<qint64>(greatest - m_first + 1, 0));
    quint64 reached = std::min<quint64>(m_report->received, counted);
    // After it, an echo tells that its packet reached the peer, a packet given up that it did
    // not, as far as is known yet. The ring still holds the last kWindow packets, their lines
    // written or not; a report older than that is not waited for.
    quint64 waitingAfter = 0;
    for (qint64 s = std::max<qint64>(greatest + 1, m_next - qint64(kWindow)); s < m_next; ++s) {
        const Slot &after = slot(s);
        if (after.state == Slot::Empty || after.sequence != quint32(s))
            continue;
        if (after.state == Slot::Waiting) {
            ++waitingAfter;
            continue;
        }
        ++counted;
        if (after.state == Slot::Back || after.state == Slot::Damaged)
            ++reached;
    }
    // Of what reached the peer, what is not waited for any more came back whole or did not.
    const quint64 waitingBefore = m_inFlight - std::min(m_inFlight, waitingAfter);
    const quint64 returnable = reached - std::min(reached, waitingBefore);
    const auto direction = [](quint64 counted, quint64 arrived) {
        arrived = std::min(arrived, counted);
        return DirectionFigures{counted, arrived,
                                counted ? 100.0 * double(counted - arrived) / double(counted) : 0.0,
                                lossInterval(counted - arrived, counted)};
    };
    f.outbound = direction(counted, reached);
    f.inbound = direction(returnable, f.received);
}

void LinkTally::attributeDamage(qint64 after, qint64 before) {
    // The damaged packets since the last whole one were those between it and this one, when
    // they are as many as the numbers between, and none of those came whole.
    if (m_damagedSince == 0 || before - after - 1 != qint64(m_damagedSince) ||
        after + 1 < m_written || before > m_next)
        return;
    for (qint64 s = after + 1; s < before; ++s) {
        const Slot &between = slot(s);
        if (between.state != Slot::Waiting && between.state != Slot::Lost)
            return;
    }
    for (qint64 s = after + 1; s < before; ++s) {
        Slot &between = slot(s);
        if (between.state == Slot::Lost)
            --m_counts.lost;
        else if (m_side == Side::Sender)
            --m_inFlight;
        else
            --m_missing;
        between.state = Slot::Damaged;
        between.arrivedMs = m_lastDamagedMs;
        ++m_damagedKnown;
    }
}

void LinkTally::expire(qint64 nowMs) {
    if (m_side != Side::Sender)
        return;
    const qint64 limit = lostAfterMs();
    for (; m_oldest < m_next; ++m_oldest) {
        Slot &s = slot(m_oldest);
        if (s.state != Slot::Waiting)
            continue;
        if (nowMs - s.sentMs < limit)
            break;
        s.state = Slot::Lost;
        --m_inFlight;
        ++m_counts.lost;
    }
}

void LinkTally::end(qint64 nowMs) {
    (void)nowMs;
    if (m_ended)
        return;
    // Damage after the last whole echo: the end of the test is its other neighbour.
    if (m_side == Side::Sender)
        attributeDamage(m_lastWhole, m_next);
    m_ended = true;
    while (m_written < m_next)
        writeLine();
}

quint64 LinkTally::aheadOfEchoes() const {
    if (!m_greatestBack)
        return 0; // nothing came back yet: nothing tells the channel's pace
    return std::min<quint64>(m_inFlight, quint64(m_next - 1 - *m_greatestBack));
}

std::optional<qint64> LinkTally::nextGiveUpMs() const {
    if (m_side != Side::Sender)
        return std::nullopt;
    for (qint64 s = m_oldest; s < m_next; ++s)
        if (slot(s).state == Slot::Waiting)
            return slot(s).sentMs + lostAfterMs();
    return std::nullopt;
}

std::optional<double> LinkTally::takeRoundTripMean() {
    if (m_sampleCount == 0)
        return std::nullopt;
    const double mean = m_sampleSum / m_sampleCount;
    m_sampleSum = 0;
    m_sampleCount = 0;
    return mean;
}

PacketFate LinkTally::fateOf(const Slot &s) const {
    PacketFate fate;
    fate.sequence = s.sequence;
    if (s.sentMs >= 0)
        fate.sentMs = s.sentMs;
    if (s.arrivedMs >= 0)
        fate.arrivedMs = s.arrivedMs;
    switch (s.state) {
    case Slot::Back:
        fate.status = s.late         ? PacketFate::Late
                      : s.outOfOrder ? PacketFate::OutOfOrder
                      : s.copies     ? PacketFate::Duplicate
                                     : PacketFate::Arrived;
        if (m_side == Side::Sender)
            fate.roundTripMs = s.arrivedMs - s.sentMs;
        break;
    case Slot::Waiting:
        fate.status = m_side == Side::Sender ? PacketFate::InFlight : PacketFate::Lost;
        break;
    case Slot::Damaged:
        fate.status = PacketFate::CrcError;
        break;
    case Slot::Lost:
    case Slot::Empty:
        fate.status = PacketFate::Lost;
        break;
    }
    return fate;
}

void LinkTally::writeLine() {
    const Slot &s = slot(m_written);
    if (s.state != Slot::Empty && s.sequence == quint32(m_written)) {
        const PacketFate fate = fateOf(s);
        m_runs.add(fate.status == PacketFate::Lost);
        if (m_sink)
            m_sink(fate);
    }
    m_wroteAny = true;
    ++m_written;
}

void LinkTally::heldFates(const FateSink &visit) const {
    for (qint64 s = m_written; s < m_next; ++s)
        visit(fateOf(slot(s)));
}

LinkFigures LinkTally::figures(qint64 nowMs, bool flowing) const {
    LinkFigures f = m_counts;
    f.inFlight = m_side == Side::Sender ? m_inFlight : 0;
    if (m_side == Side::Receiver)
        f.lost = m_missing;
    const quint64 decided = f.received + f.lost + m_damagedKnown;
    f.lossPercent = decided ? 100.0 * double(f.lost) / double(decided) : 0.0;
    f.lossInterval = lossInterval(f.lost, decided);
    // The runs go on through the lines still held, as they read now.
    f.lossRuns = m_runs;
    for (qint64 s = m_written; s < m_next; ++s)
        if (const Slot &held = slot(s); held.state != Slot::Empty)
            f.lossRuns.add(fateOf(held).status == PacketFate::Lost);
    f.roundTripLeast = m_roundTrips.least();
    f.roundTripMean = m_roundTrips.mean();
    f.roundTripMedian = m_roundTrips.median();
    f.roundTripMost = m_roundTrips.most();
    f.roundTrip95 = m_roundTrips.percentile95();
    // The sender's packets flow from its start, the receiver's from the first that came; the
    // rate is over the time until now, or once they no longer flow until the last arrival.
    const std::optional<qint64> from =
        m_side == Side::Sender ? std::optional(m_startedMs) : m_firstArrivalMs;
    const std::optional<qint64> until = flowing ? std::optional(nowMs) : m_lastArrivalMs;
    const qint64 elapsed = from && until ? *until - *from : 0;
    f.bytesPerSecond = elapsed > 0 ? double(m_bytesReceived) * 1000.0 / double(elapsed) : 0.0;
    addDirections(f);
    return f;
}
