/*
 * Drives one link test from two timers and from received(). After start(), sendNext() writes
 * packets at the interval, and received() passes incoming bytes through m_stream to the tally. The
 * tally hands each fate back through a callback, which feeds the journal and the plot's running
 * mean. A test ends in finish(), reached from stop(), a send turn or the last echo; with m_running
 * cleared, further bytes and send turns do nothing.
 */
#include "linktest/linkrun.h"

#include <QDateTime>
#include <QRandomGenerator>

LinkRun::LinkRun(std::function<void(const QByteArray &)> write, std::function<qint64()> pending,
                 QObject *parent)
    : QObject(parent), m_write(std::move(write)), m_pending(std::move(pending)),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &LinkRun::sendNext);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LinkRun::refresh);
}

LinkRun::~LinkRun() = default;

std::optional<QString> LinkRun::start(const LinkSettings &settings) {
    // A running test is ended first, while the journal can still take its losses; begin() below
    // empties it.
    stop();
    if (auto failure = m_journal.begin())
        return failure;
    m_settings = settings;
    m_settings.packetBytes =
        std::clamp(settings.packetBytes, testpacket::kMinLength, testpacket::kMaxLength);
    m_settings.intervalMs = std::clamp(settings.intervalMs, 10, 60'000);
    m_startedMs = m_now();
    m_sequence = 0;
    m_stream.clear();
    m_plot.clear();
    m_sampleRoundTrips = 0;
    m_sampleCount = 0;
    const auto side =
        settings.mode == LinkMode::Send ? LinkTally::Side::Sender : LinkTally::Side::Receiver;
    m_tally = std::make_unique<LinkTally>(side, m_startedMs, [this](const PacketFate &fate) {
        m_journal.add(fate);
        if (fate.roundTripMs) {
            m_sampleRoundTrips += double(*fate.roundTripMs);
            ++m_sampleCount;
        }
    });
    if (side == LinkTally::Side::Sender) {
        // The upper bound is exclusive, which gives 1 to 65535. The tally ignores echoes with
        // another id, such as late ones from the test before.
        m_testId = static_cast<quint16>(QRandomGenerator::global()->bounded(1, 0x10000));
        m_tally->setTestId(m_testId);
    }
    m_running = true;
    m_refreshTimer.start();
    if (side == LinkTally::Side::Sender) {
        m_sendTimer.start(m_settings.intervalMs);
        // The timer first fires after a whole interval, so packet 0 goes out here. m_running must
        // be set by now, or sendNext() returns at once.
        sendNext();
    }
    emit changed();
    return std::nullopt;
}

void LinkRun::stop() {
    if (!m_running)
        return;
    m_tally->expire(m_now(), true);
    finish();
}

void LinkRun::finish() {
    // Cleared before refresh(), which then takes m_endedMs as its time and emits changed() even
    // when nothing is dirty.
    m_running = false;
    m_endedMs = m_now();
    m_sendTimer.stop();
    m_refreshTimer.stop();
    refresh(); // tells the figures as the test ended
    emit finished();
}

void LinkRun::sendNext() {
    if (!m_running || m_settings.mode != LinkMode::Send)
        return;
    const qint64 now = m_now();
    // With 100 packets the numbers 0 to 99 go out; the timer keeps running afterwards only to look
    // for the end.
    if (m_settings.packets != 0 && m_sequence >= m_settings.packets) {
        // All sent: the test ends once every echo is in or given up.
        m_tally->expire(now);
        if (!m_tally->waiting())
            finish();
        return;
    }
    // A turn is skipped while more than a packet waits for the device.
    if (m_pending() > m_settings.packetBytes)
        return;
    testpacket::Header header;
    header.testId = m_testId;
    header.sequence = m_sequence;
    header.sentMs = quint32(now);
    header.length = quint16(m_settings.packetBytes);
    m_write(testpacket::make(header));
    m_tally->sent(m_sequence, now, m_settings.packetBytes);
    ++m_sequence;
    m_tally->expire(now);
    m_dirty = true;
}

void LinkRun::received(QByteArrayView bytes) {
    if (!m_running || bytes.isEmpty())
        return;
    m_found.clear();
    m_stream.feed(bytes, m_found);
    const qint64 now = m_now();
    for (const PacketStream::Found &found : m_found) {
        m_dirty = true;
        if (found.kind == PacketStream::Found::CrcError) {
            m_tally->crcFailed(now);
            continue;
        }
        // The echo carries the sender's own time stamp back, so the sender measures the round trip
        // with one clock.
        if (m_settings.mode == LinkMode::Echo)
            m_write(found.bytes);
        m_tally->arrived(found.header, now);
    }
    // The last echo ends the test here, rather than at the next send turn, which may be a minute
    // away.
    if (m_settings.mode == LinkMode::Send && m_settings.packets != 0 &&
        m_sequence >= m_settings.packets && !m_tally->waiting())
        finish();
}

LinkFigures LinkRun::figures() const {
    // An ended test's figures stay as they were at its end.
    return m_tally ? m_tally->figures(m_running ? m_now() : m_endedMs) : LinkFigures{};
}

void LinkRun::refresh() {
    if (!m_tally)
        return;
    const qint64 now = m_running ? m_now() : m_endedMs;
    m_tally->expire(now);
    const LinkFigures f = m_tally->figures(now);
    // Round trips of 40 and 60 ms since the last refresh give a point of 50; the sum and count
    // then start again.
    m_plot.push({now - m_startedMs, f.lossPercent,
                 m_sampleCount ? m_sampleRoundTrips / m_sampleCount : -1.0});
    m_sampleRoundTrips = 0;
    m_sampleCount = 0;
    if (m_dirty || !m_running) {
        m_dirty = false;
        emit changed();
    }
}

std::optional<QString> LinkRun::exportTo(const QString &path) const {
    if (!m_tally)
        return QStringLiteral("还没有测试可以导出。");
    return m_journal.exportTo(path, figures());
}
