#include "sim/airlink.h"

#include "sim/biterrors.h"
#include "sim/brokerchannel.h"
#include "sim/burstcheck.h"
#include "sim/sessionbuschannel.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// 12 bytes at 9600 baud take 12,500 µs, ten bit times a byte. The lower bound on baud prevents a
// division by zero, since onHeard() passes in a rate that came with the message.
qint64 airUs(qint64 bytes, qint64 baud) {
    return bytes * 10'000'000LL / std::max<qint64>(baud, 1);
}

std::unique_ptr<AirChannel> channelFor(const AirOptions &options) {
    if (options.brokerHost.isEmpty())
        return std::make_unique<SessionBusChannel>(options.channel);
    return std::make_unique<BrokerChannel>(options);
}

// A generator of its own for each kind of fault, so that one's draws do not move another's: of
// the seed when one is given.
QRandomGenerator drawsFor(const AirOptions &options, quint32 kind) {
    const quint32 seeds[2] = {options.seed.value_or(QRandomGenerator::global()->generate()), kind};
    return {seeds};
}

} // namespace

// The zero of this clock is arbitrary and may differ between machines, so another module's sentUs
// means nothing here until onHeard() has applied that sender's offset.
qint64 AirLink::steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AirLink::AirLink(const AirOptions &options, QObject *parent)
    : RadioLink(parent), m_options(options), m_channel(channelFor(options)),
      m_seeded(options.seed.value_or(0)), m_fadeDraws(drawsFor(options, 1)),
      m_bitDraws(drawsFor(options, 2)), m_jitterDraws(drawsFor(options, 3)) {
    if (options.fade)
        m_fade.emplace(options.fade->goodMs, options.fade->badMs, options.goodLossPercent / 100.0,
                       options.lossPercent / 100.0);
    connect(m_channel.get(), &AirChannel::joined, this, &AirLink::onJoined);
    connect(m_channel.get(), &AirChannel::heard, this, &AirLink::onHeard);
    connect(m_channel.get(), &AirChannel::lost, this, &AirLink::onLost);
    connect(m_channel.get(), &AirChannel::back, this, [this](const QString &summary) {
        if (!m_on)
            return;
        emit notice(QStringLiteral("模拟信道 %1 已恢复：%2").arg(m_options.channel, summary));
        emit channelNote(QStringLiteral("信道恢复 %1：%2").arg(m_options.channel, summary));
    });
    connect(m_channel.get(), &AirChannel::overflowed, this, [this](const QString &text) {
        if (!m_on)
            return;
        emit notice(QStringLiteral("模拟信道 %1：%2").arg(m_options.channel, text));
        emit channelNote(QStringLiteral("信道丢弃 %1：%2").arg(m_options.channel, text));
    });
    connect(m_channel.get(), &AirChannel::refused, this, &AirLink::reject);
    connect(m_channel.get(), &AirChannel::peerLeft, this,
            [this](const QString &peer, bool mayReturn) {
                if (!mayReturn)
                    m_senders.remove(peer);
                else if (auto known = m_senders.find(peer); known != m_senders.end())
                    known->heardUs = std::numeric_limits<qint64>::min(); // forgotten first
            });
    for (QTimer *timer : {&m_sendTimer, &m_handTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_sendTimer, &QTimer::timeout, this, &AirLink::sendDue);
    connect(&m_handTimer, &QTimer::timeout, this, &AirLink::handDue);
}

AirLink::~AirLink() = default;

uint16_t AirLink::identity() const {
    return m_addresses ? m_addresses->identity : 0;
}

uint16_t AirLink::destination() const {
    return m_addresses ? m_addresses->destination : 0;
}

void AirLink::powerOn(int baud) {
    m_on = true;
    m_droppedSaid = false;
    m_rejectedSaid = false;
    m_dropped = 0;
    m_rejected = 0;
    m_sent = 0;
    m_lost = 0;
    m_damaged = 0;
    m_lastDueUs = 0;
    m_deaf = 0;
    m_collided = 0;
    m_halfDuplex.clear();
    m_baud = std::max(baud, 1);
    if (m_fade)
        m_fade->restart(steadyUs(), m_fadeDraws);
    m_outgoing.clear();
    m_incoming.clear();
    m_heldBytes = 0;
    m_senders.clear();
    m_airFreeUs = 0;
    // Back on the air it keeps the addresses it had.
    if (m_addresses)
        m_channel->join(m_addresses->identity, m_addresses->destination);
    else
        m_channel->join(m_options.identity, m_options.destination);
}

void AirLink::powerOff() {
    m_on = false;
    m_sendTimer.stop();
    m_handTimer.stop();
    m_outgoing.clear();
    m_incoming.clear();
    m_heldBytes = 0;
    m_channel->leave();
}

void AirLink::transmit(const QByteArray &payload) {
    if (!m_on || payload.isEmpty())
        return;
    // A burst is no longer than a receiver takes from this rate.
    if (const qsizetype most = burstcheck::maxPayload(m_baud); payload.size() > most) {
        for (qsizetype at = 0; at < payload.size(); at += most)
            transmit(payload.mid(at, most));
        return;
    }
    if (m_outgoing.size() >= kMaxHeldBursts)
        return drop(); // never on the air
    const qint64 startUs = std::max(steadyUs(), m_airFreeUs);
    m_airFreeUs = startUs + airUs(payload.size(), m_baud);
    if (m_options.halfDuplex) // on the air whether or not any module hears it
        for (const quint64 id : m_halfDuplex.sending(startUs, m_airFreeUs))
            m_deaf += loseHeld(id);
    if (lost(startUs)) {
        ++m_lost;
        return; // on the air all the same, but no module hears it
    }
    QByteArray onAir = payload;
    if (m_options.bitErrorRate > 0 && flipBits(onAir, m_options.bitErrorRate, m_bitDraws) > 0)
        ++m_damaged;
    m_outgoing.push_back({onAir, m_frequency.left(3), startUs, delayFor(m_airFreeUs)});
    schedule();
}

bool AirLink::lost(qint64 startUs) {
    if (m_fade)
        return m_fade->loses(startUs, m_fadeDraws);
    const int loss = m_options.lossPercent;
    QRandomGenerator *draw = m_options.seed ? &m_seeded : QRandomGenerator::global();
    return loss > 0 && int(draw->bounded(100)) < loss;
}

uint32_t AirLink::delayFor(qint64 endUs) {
    const qint64 delayUs = qint64(m_options.delayMs) * 1000;
    qint64 extraMs = 0;
    if (m_options.jitterMs > 0) {
        extraMs = m_jitterDraws.bounded(m_options.jitterMs + 1);
        // A radio hands its bursts over in order: not before the one ahead of it. That one
        // ended earlier with at most as much jitter, so this is never more than the option's.
        if (!m_options.reorder)
            extraMs = std::max(extraMs, (m_lastDueUs - endUs - delayUs + 999) / 1000);
    }
    m_lastDueUs = endUs + delayUs + extraMs * 1000;
    return uint32_t(m_options.delayMs + extraMs);
}

void AirLink::drop() {
    ++m_dropped;
    if (m_droppedSaid)
        return;
    m_droppedSaid = true;
    emit notice(QStringLiteral("模拟信道 %1 上的数据包多于空中能及时传送的：超过 %2 个积压时，"
                               "多出的被丢弃（droppedBursts 计数）")
                    .arg(m_options.channel)
                    .arg(kMaxHeldBursts));
}

void AirLink::schedule() {
    const qint64 now = steadyUs();
    if (!m_outgoing.empty() && ready()) {
        const qint64 waitUs = std::max<qint64>(0, m_outgoing.front().startUs - now);
        // Rounded up to whole milliseconds, 1,200 µs to 2 ms. Rounded down, the timer could fire
        // before the burst is due and run again for nothing.
        m_sendTimer.start(static_cast<int>((waitUs + 999) / 1000));
    } else {
        m_sendTimer.stop();
    }
    if (!m_incoming.empty()) {
        const qint64 waitUs = std::max<qint64>(0, m_incoming.begin()->first - now);
        m_handTimer.start(static_cast<int>((waitUs + 999) / 1000));
    } else {
        m_handTimer.stop();
    }
}

void AirLink::sendDue() {
    const qint64 now = steadyUs();
    while (!m_outgoing.empty() && m_outgoing.front().startUs <= now && ready()) {
        AirMessage burst;
        burst.identity = m_addresses->identity;
        burst.destination = m_addresses->destination;
        burst.frequency = m_outgoing.front().frequency;
        burst.baud = static_cast<uint32_t>(m_baud);
        burst.sentUs = m_outgoing.front().startUs;
        burst.delayMs = m_outgoing.front().delayMs;
        burst.payload = m_outgoing.front().payload;
        m_outgoing.pop_front();
        m_channel->send(burst);
        ++m_sent;
    }
    schedule();
}

void AirLink::handDue() {
    const qint64 now = steadyUs();
    while (m_on && !m_incoming.empty() && m_incoming.begin()->first <= now) {
        const QByteArray payload = m_incoming.begin()->second.payload;
        m_incoming.erase(m_incoming.begin());
        m_heldBytes -= payload.size();
        emit heard(payload);
    }
    schedule();
}

void AirLink::onJoined(const addressbook::Addresses &addresses) {
    const bool first = !m_addresses;
    m_addresses = addresses;
    if (first)
        emit becameReady();
    // Bursts held back until there were addresses can go now.
    schedule();
}

bool AirLink::Sender::heardBefore(qint64 sentUs) {
    // A sender's bursts come in the order it sent them, but for one delivered again: a later
    // time is new, an earlier one is looked for among the times kept.
    const bool again = sentUs <= latestSentUs && std::find(recentSentUs.begin(), recentSentUs.end(),
                                                           sentUs) != recentSentUs.end();
    if (again)
        return true;
    latestSentUs = std::max(latestSentUs, sentUs);
    if (recentSentUs.size() < size_t(kRecentSendTimes)) {
        recentSentUs.push_back(sentUs);
    } else {
        recentSentUs[nextRecent] = sentUs;
        nextRecent = (nextRecent + 1) % recentSentUs.size();
    }
    return false;
}

AirLink::Sender &AirLink::senderOf(const QString &peer, qint64 nowUs, bool &isNew) {
    auto known = m_senders.find(peer);
    isNew = known == m_senders.end();
    if (isNew) {
        if (m_senders.size() >= kMaxSenders) {
            auto oldest = m_senders.begin();
            for (auto it = m_senders.begin(); it != m_senders.end(); ++it)
                if (it->heardUs < oldest->heardUs)
                    oldest = it;
            m_senders.erase(oldest);
        }
        known = m_senders.insert(peer, Sender());
    }
    known->heardUs = nowUs;
    return *known;
}

void AirLink::onHeard(const AirMessage &burst) {
    if (!m_on || !m_addresses)
        return;
    if (const std::optional<QString> fault = burstcheck::fault(burst))
        return reject(*fault);
    const bool addressed = addressbook::reaches(burst.destination, m_addresses->identity);
    // Half duplex, a burst to another module still takes the air here.
    if (!addressed && !m_options.halfDuplex)
        return;
    if (burst.frequency != m_frequency.mid(3, 3))
        return; // tuned elsewhere
    const qint64 arrivalUs = steadyUs();
    if (m_channel->sharesClock() && burst.sentUs > arrivalUs + kSameClockSlackUs)
        return reject(QStringLiteral("发送时刻比到达晚 %1 ms，而信道上的模块在同一台机器上")
                          .arg((burst.sentUs - arrivalUs) / 1000));
    bool isNew = false;
    Sender &sender = senderOf(burst.peer, arrivalUs, isNew);
    if (sender.heardBefore(burst.sentUs))
        return; // delivered again
    // Both are readings of steady clocks, checked: no overflow.
    const qint64 sinceSentUs = arrivalUs - burst.sentUs;
    sender.clockOffsetUs = isNew ? sinceSentUs
                                 : std::clamp(sinceSentUs, sender.clockOffsetUs - kMaxClockStepUs,
                                              sender.clockOffsetUs);
    const qint64 onAirUs = airUs(burst.payload.size(), burst.baud) + qint64(burst.delayMs) * 1000;
    qint64 dueUs =
        std::clamp(burst.sentUs + sender.clockOffsetUs + onAirUs, arrivalUs, arrivalUs + onAirUs);
    // Bursts of one sender come in the order its clock has them due, whatever the channel's own
    // delays: its jitter may let one overtake another, the engine may not.
    const qint64 sentDueUs = burst.sentUs + onAirUs;
    if (sentDueUs >= sender.lastSentDueUs)
        dueUs = std::max(dueUs, sender.lastDueUs);
    if (m_options.halfDuplex && lostOnHalfDuplex(burst, dueUs, addressed))
        return;
    if (!addressed)
        return;
    if (m_incoming.size() >= kMaxHeldBursts || m_heldBytes + burst.payload.size() > kMaxHeldBytes)
        return drop();
    sender.lastDueUs = dueUs;
    sender.lastSentDueUs = sentDueUs;
    m_heldBytes += burst.payload.size();
    m_incoming.emplace_hint(m_incoming.end(), dueUs, Incoming{burst.payload, m_heardCount});
    schedule();
}

// On the air here over the last of its air time before it is due: lost while this module sends,
// and with any other burst it overlaps. Whether it is lost (or was not for this module anyway).
bool AirLink::lostOnHalfDuplex(const AirMessage &burst, qint64 dueUs, bool addressed) {
    m_halfDuplex.forget(steadyUs() - 2 * burstcheck::kMaxBurstAirUs);
    const HalfDuplex::Hearing hearing =
        m_halfDuplex.hearing(dueUs - airUs(burst.payload.size(), burst.baud), dueUs, burst.peer,
                             ++m_heardCount, addressed);
    for (const quint64 id : hearing.alsoLost)
        m_collided += loseHeld(id);
    if (addressed && hearing.deaf)
        ++m_deaf;
    else if (addressed && hearing.collided)
        ++m_collided;
    return !addressed || hearing.deaf || hearing.collided;
}

// Takes the burst held as `id` away: whether it was still held.
bool AirLink::loseHeld(quint64 id) {
    const auto held = std::find_if(m_incoming.begin(), m_incoming.end(),
                                   [id](const auto &entry) { return entry.second.id == id; });
    if (held == m_incoming.end())
        return false;
    m_heldBytes -= held->second.payload.size();
    m_incoming.erase(held);
    return true;
}

void AirLink::reject(const QString &why) {
    ++m_rejected;
    if (m_rejectedSaid)
        return;
    m_rejectedSaid = true;
    emit notice(
        QStringLiteral("模拟信道 %1 上收到一个模块发不出的数据包（%2）：已丢弃，以后的也一样"
                       "（rejectedBursts 计数）。信道上可能有别的程序。")
            .arg(m_options.channel, why));
}

// The channel says once each time what failed and what becomes of the bursts meanwhile.
void AirLink::onLost(const QString &why) {
    if (!m_on)
        return;
    emit notice(QStringLiteral("模拟信道 %1：%2").arg(m_options.channel, why));
    emit channelNote(QStringLiteral("信道中断 %1：%2").arg(m_options.channel, why));
}
