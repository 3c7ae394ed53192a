#include "sim/airlink.h"

#include <QRandomGenerator>
#include <algorithm>

AirLink::AirLink(const AirOptions &options, QObject *parent)
    : RadioLink(parent), m_options(options), m_channel(options.channel),
      m_lossDraws(options.seed ? *options.seed : QRandomGenerator::global()->generate()) {
    connect(&m_channel, &AirChannel::joined, this, &AirLink::onJoined);
    connect(&m_channel, &AirChannel::heard, this, &AirLink::onHeard);
    connect(&m_channel, &AirChannel::lost, this, &AirLink::onLost);
    connect(&m_channel, &AirChannel::note, this, &AirLink::notice);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AirLink::sendDue);
    m_clock.start();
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
    m_lostSaid = false;
    m_baud = std::max(baud, 1);
    m_pending.clear();
    m_airFreeUs = 0;
    // Back on the air it keeps the addresses it had.
    if (m_addresses)
        m_channel.join(m_addresses->identity, m_addresses->destination);
    else
        m_channel.join(m_options.identity, m_options.destination);
}

void AirLink::powerOff() {
    m_on = false;
    m_timer.stop();
    m_pending.clear();
    m_channel.leave();
}

void AirLink::transmit(const QByteArray &payload) {
    if (!m_on || payload.isEmpty())
        return;
    const qint64 startUs = std::max(nowUs(), m_airFreeUs);
    m_airFreeUs = startUs + payload.size() * 10'000'000LL / m_baud;
    const int loss = m_options.lossPercent;
    if (loss > 0 && int(m_lossDraws.bounded(100)) < loss)
        return; // on the air all the same, but no module hears it
    m_pending.push_back({payload, m_frequency.left(3), m_airFreeUs + m_options.delayMs * 1000LL});
    schedule();
}

void AirLink::schedule() {
    if (m_pending.empty() || !ready()) {
        m_timer.stop();
        return;
    }
    const qint64 waitUs = std::max<qint64>(0, m_pending.front().dueUs - nowUs());
    m_timer.start(static_cast<int>((waitUs + 999) / 1000));
}

void AirLink::sendDue() {
    const qint64 now = nowUs();
    while (!m_pending.empty() && m_pending.front().dueUs <= now && ready()) {
        AirMessage burst;
        burst.kind = AirMessage::Burst;
        burst.identity = m_addresses->identity;
        burst.destination = m_addresses->destination;
        burst.frequency = m_pending.front().frequency;
        burst.payload = m_pending.front().payload;
        m_pending.pop_front();
        m_channel.send(burst);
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
    if (!m_on || !m_addresses || !burst.destination ||
        !addressbook::reaches(*burst.destination, m_addresses->identity))
        return;
    if (burst.frequency != m_frequency.mid(3, 3))
        return; // tuned elsewhere
    emit heard(burst.payload);
}

void AirLink::onLost(const QString &why) {
    if (m_lostSaid)
        return;
    m_lostSaid = true;
    emit notice(QStringLiteral("模拟信道 %1 不可用（%2）：本模块独自工作，它发出的数据没有模块收到")
                    .arg(m_options.channel, why));
}
