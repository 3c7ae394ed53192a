#include "sim/airlink.h"

#include "sim/brokerchannel.h"
#include "sim/sessionbuschannel.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 airUs(qint64 bytes, qint64 baud) {
    return bytes * 10'000'000LL / std::max<qint64>(baud, 1);
}

std::unique_ptr<AirChannel> channelFor(const AirOptions &options) {
    if (options.brokerHost.isEmpty())
        return std::make_unique<SessionBusChannel>(options.channel);
    return std::make_unique<BrokerChannel>(options);
}

} // namespace

qint64 AirLink::steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AirLink::AirLink(const AirOptions &options, QObject *parent)
    : RadioLink(parent), m_options(options), m_channel(channelFor(options)),
      m_seeded(options.seed.value_or(0)) {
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
    m_dropped = 0;
    m_sent = 0;
    m_baud = std::max(baud, 1);
    m_outgoing.clear();
    m_incoming.clear();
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
    m_channel->leave();
}

void AirLink::transmit(const QByteArray &payload) {
    if (!m_on || payload.isEmpty())
        return;
    if (m_outgoing.size() >= kMaxHeldBursts)
        return drop(); // never on the air
    const qint64 startUs = std::max(steadyUs(), m_airFreeUs);
    m_airFreeUs = startUs + airUs(payload.size(), m_baud);
    const int loss = m_options.lossPercent;
    QRandomGenerator *draw = m_options.seed ? &m_seeded : QRandomGenerator::global();
    if (loss > 0 && int(draw->bounded(100)) < loss)
        return; // on the air all the same, but no module hears it
    m_outgoing.push_back({payload, m_frequency.left(3), startUs});
    schedule();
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
        burst.delayMs = static_cast<uint32_t>(m_options.delayMs);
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
        const QByteArray payload = m_incoming.begin()->second;
        m_incoming.erase(m_incoming.begin());
        emit heard(payload);
    }
    schedule();
}

void AirLink::onJoined(const addressbook::Addresses &addresses) {
    const bool first = !m_addresses;
    m_addresses = addresses;
    if (first)
        emit becameReady();
    schedule();
}

void AirLink::onHeard(const AirMessage &burst) {
    if (!m_on || !m_addresses || !addressbook::reaches(burst.destination, m_addresses->identity))
        return;
    if (burst.frequency != m_frequency.mid(3, 3))
        return; // tuned elsewhere
    const qint64 arrivalUs = steadyUs();
    auto known = m_senders.find(burst.identity);
    if (known == m_senders.end())
        known = m_senders.insert(burst.identity, {arrivalUs - burst.sentUs, 0});
    Sender &sender = *known;
    sender.clockOffsetUs = std::min(sender.clockOffsetUs, arrivalUs - burst.sentUs);
    // Bursts of one sender come one after another, whatever the channel's own delays.
    const qint64 dueUs = std::max(sender.lastDueUs, burst.sentUs + sender.clockOffsetUs +
                                                        airUs(burst.payload.size(), burst.baud) +
                                                        qint64(burst.delayMs) * 1000);
    if (m_incoming.size() >= kMaxHeldBursts)
        return drop();
    sender.lastDueUs = dueUs;
    m_incoming.emplace_hint(m_incoming.end(), dueUs, burst.payload);
    schedule();
}

// The channel says once each time what failed and what becomes of the bursts meanwhile.
void AirLink::onLost(const QString &why) {
    if (!m_on)
        return;
    emit notice(QStringLiteral("模拟信道 %1：%2").arg(m_options.channel, why));
    emit channelNote(QStringLiteral("信道中断 %1：%2").arg(m_options.channel, why));
}
