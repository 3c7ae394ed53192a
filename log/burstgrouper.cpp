#include "log/burstgrouper.h"

#include "serial/mscomm.h"

#include <algorithm>

BurstGrouper::BurstGrouper(std::function<qint64()> now, Sink sink, QObject *parent)
    : QObject(parent), m_now(std::move(now)), m_sink(std::move(sink)) {
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, &BurstGrouper::onGap);
}

int BurstGrouper::sideOf(logline::Kind kind) {
    return kind == logline::Kind::PayloadSent || kind == logline::Kind::CommandSent ? 0 : 1;
}

bool BurstGrouper::isExchange(logline::Kind kind) {
    return kind == logline::Kind::CommandSent || kind == logline::Kind::ReplyReceived;
}

void BurstGrouper::take(logline::Kind kind, QByteArrayView bytes, qint64 at) {
    if (bytes.isEmpty())
        return;
    Side &side = m_sides[sideOf(kind)];
    // A command and its reply take turns: each ends the other's line, so that replies coming one
    // after another within kGapMs stay apart, each after the command that asked for it.
    if (Side &other = m_sides[1 - sideOf(kind)];
        isExchange(kind) && other.open && isExchange(other.burst.kind))
        finish(other, true);
    bool paused = !side.sinceByte.isValid() || side.sinceByte.elapsed() > kGapMs;
    if (side.open && (kind != side.burst.kind || paused))
        finish(side, true);
    while (!bytes.isEmpty()) {
        // A full burst waits for what follows it, so that its line knows whether its text goes on.
        if (side.open && side.burst.bytes.size() == kBytes)
            finish(side, false);
        if (!side.open) {
            // Nothing begins before what was handed on already.
            side.burst = Burst{std::max(at, m_lastHanded), kind, {}, false, false};
            side.burst.continuesText = side.continuable && kind == side.lastKind && !paused;
            side.open = true;
            side.order = m_nextOrder++;
        }
        const qsizetype part = std::min(kBytes - side.burst.bytes.size(), bytes.size());
        side.burst.bytes.append(bytes.first(part));
        bytes = bytes.sliced(part);
        paused = false; // the rest follows at once
    }
    side.sinceByte.start();
    if (!m_gap.isActive())
        m_gap.start(kGapMs);
    release();
}

void BurstGrouper::finish(Side &side, bool endsText) {
    side.open = false;
    side.continuable = !endsText;
    side.lastKind = side.burst.kind;
    side.burst.endsText = endsText;
    // By their stamps; among bursts stamped alike, the one that began first.
    const auto before = [](const Ended &a, const Ended &b) {
        return a.burst.start != b.burst.start ? a.burst.start < b.burst.start : a.order < b.order;
    };
    Ended ended{side.order, std::exchange(side.burst, {})};
    const auto place = std::upper_bound(m_ended.begin(), m_ended.end(), ended, before);
    m_ended.insert(place, std::move(ended));
}

bool BurstGrouper::release() {
    while (!m_ended.empty()) {
        const Ended &first = m_ended.front();
        const bool blocked =
            std::any_of(std::begin(m_sides), std::end(m_sides), [&](const Side &s) {
                return s.open && (s.burst.start < first.burst.start ||
                                  (s.burst.start == first.burst.start && s.order < first.order));
            });
        if (blocked)
            return true;
        const Burst burst = std::move(m_ended.front().burst);
        m_ended.pop_front();
        m_lastHanded = std::max(m_lastHanded, burst.start);
        if (!m_sink(burst)) {
            clear();
            return false;
        }
    }
    return true;
}

void BurstGrouper::follow(MSComm &comm) {
    using logline::Kind;
    // Written bytes count as they go out on the line, which is minutes later at a low rate.
    connect(&comm, &MSComm::sent, this, [this](const QByteArray &bytes, bool dtr, qint64 agoMs) {
        if (!m_following)
            return;
        take(dtr ? Kind::CommandSent : Kind::PayloadSent, bytes,
             m_now() - std::max<qint64>(agoMs, 0));
    });
    // Arrivals as the line's timing says: now, or when a port agent saw them; no line is stamped
    // later than it is heard of.
    connect(&comm, &MSComm::arrived, this, [this, &comm](const QByteArray &bytes, bool dsr) {
        if (!m_following)
            return;
        take(dsr ? Kind::ReplyReceived : Kind::PayloadReceived, bytes,
             m_now() - std::max<qint64>(comm.arrivalAgoMs(), 0));
    });
    connect(&comm, &MSComm::outputDropped, this, [this] {
        if (m_following)
            endText(true);
    });
    const auto endBoth = [this] {
        if (!m_following)
            return;
        endText(true);
        endText(false);
    };
    connect(&comm, &MSComm::portOpened, this, endBoth);
    connect(&comm, &MSComm::portClosed, this, endBoth);
    connect(&comm, &MSComm::portLost, this, endBoth);
}

void BurstGrouper::endBurst() {
    for (Side &side : m_sides)
        if (side.open)
            finish(side, false);
    release();
}

void BurstGrouper::endText(bool sending) {
    Side &side = m_sides[sending ? 0 : 1];
    if (side.open)
        finish(side, true);
    side.continuable = false;
    release();
}

void BurstGrouper::clear() {
    for (Side &side : m_sides) {
        side.open = false;
        side.continuable = false;
        side.burst = {};
    }
    m_ended.clear();
    m_gap.stop();
}

void BurstGrouper::onGap() {
    qint64 wait = kGapMs + 1;
    for (Side &side : m_sides) {
        if (!side.open)
            continue;
        const qint64 quiet = side.sinceByte.elapsed();
        if (quiet >= kGapMs)
            finish(side, true);
        else
            wait = std::min(wait, kGapMs - quiet);
    }
    if (std::any_of(std::begin(m_sides), std::end(m_sides), [](const Side &s) { return s.open; }))
        m_gap.start(static_cast<int>(wait));
    release();
}
