/*
 * Runs one link test at a time, driven by two timers and by the bytes fed in. The send timer paces
 * outgoing packets, the refresh timer expires overdue ones, samples the plot and tells listeners,
 * and received bytes are split into packets that go to the tally. The tally hands each settled
 * packet to the journal, which the export reads later. All ways of ending meet in finish(), which
 * freezes the figures at the end time. The write function may end the test from within the call,
 * so the code after a write checks m_running again.
 */
#include "linktest/linkrun.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <limits>

namespace {

QString modeName(LinkMode mode) {
    switch (mode) {
    case LinkMode::Send:
        return QStringLiteral("发送");
    case LinkMode::Echo:
        return QStringLiteral("回送");
    case LinkMode::Receive:
        return QStringLiteral("接收");
    }
    return {};
}

} // namespace

LinkRun::LinkRun(std::function<void(const QByteArray &)> write, std::function<qint64()> pending,
                 QObject *parent)
    : QObject(parent), m_write(std::move(write)), m_pending(std::move(pending)),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // Qt's default coarse timer may be off by about 5 %, which would distort the offered load.
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &LinkRun::sendNext);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LinkRun::refresh);
}

LinkRun::~LinkRun() = default;

std::optional<QString> LinkRun::start(const LinkSettings &settings) {
    // A test still running is ended properly first, so its listeners get finished() before the
    // journal is begun afresh.
    if (m_running)
        finish();
    if (auto failure = m_journal.begin())
        return failure;
    m_settings = settings;
    m_settings.packetBytes =
        std::clamp(settings.packetBytes, testpacket::kMinLength, testpacket::kMaxLength);
    m_settings.intervalMs = std::clamp(settings.intervalMs, 10, 60'000);
    m_settings.lostAfterMs = std::max<qint64>(settings.lostAfterMs, 1);
    m_sequence = 0;
    m_departing.clear();
    m_stream.clear();
    m_endReason.clear();
    m_reasonProvisional = false;
    m_previousTestId.reset();
    m_stopping = m_held = m_echoSinceReport = false;
    m_pacedTurns = 0;
    // Has to follow the settings above, as startCount() reads the mode and the give-up time from
    // m_settings.
    startCount(m_now());
    if (settings.mode == LinkMode::Send) {
        // The upper bound is exclusive, so the id lies in 1 to 65535 and is never 0.
        m_testId = static_cast<quint16>(QRandomGenerator::global()->bounded(1, 0x10000));
        m_tally->setTestId(m_testId);
    }
    m_running = true;
    m_refreshTimer.start();
    if (settings.mode == LinkMode::Send) {
        m_sendTimer.start(m_settings.intervalMs);
        // The first packet goes at once instead of one interval later. m_running must already be
        // true, or sendNext() would return without sending.
        sendNext();
    }
    emit changed();
    return std::nullopt;
}

// Also called in mid-stream when the far side begins another test, so it leaves the packet stream
// and the packets already found alone. The journal must have been begun before.
void LinkRun::startCount(qint64 nowMs) {
    m_startedMs = nowMs;
    m_plot.clear();
    m_reportSentMs.reset();
    m_reportSent.reset();
    const auto side =
        m_settings.mode == LinkMode::Send ? LinkTally::Side::Sender : LinkTally::Side::Receiver;
    m_tally = std::make_unique<LinkTally>(
        side, m_startedMs, [this](const PacketFate &fate) { m_journal.add(fate); },
        m_settings.lostAfterMs);
}

void LinkRun::stop() {
    if (!m_running)
        return;
    if (m_settings.mode == LinkMode::Send && !m_stopping && !settled(m_now())) {
        // Sent packets are still on their way: they are waited for, not counted lost; and the
        // peer's report of the last ones.
        m_stopping = true;
        m_sendTimer.stop();
        emit changed();
        return;
    }
    // Reached with m_stopping set only on a second stop; the reason set here makes cutShort()
    // true.
    if (m_stopping)
        m_endReason = m_tally->waiting() ? QStringLiteral("停止时没有等完在途的包")
                                         : QStringLiteral("停止时没有等到对端的接收报告");
    finish();
}

void LinkRun::cut(const QString &reason, bool provisional) {
    // After the end only a provisional reason can be replaced; the figures and the end time stay
    // as they were.
    if (!m_running) {
        if (m_reasonProvisional && m_tally) {
            m_endReason = reason;
            m_reasonProvisional = provisional;
            emit changed();
        }
        return;
    }
    m_endReason = reason;
    m_reasonProvisional = provisional;
    finish();
}

// m_running is cleared and m_endedMs set before refresh(), which then works with the end time,
// cannot call finish() again and emits changed() in any case.
void LinkRun::finish() {
    const qint64 now = m_now();
    m_running = false;
    m_stopping = false;
    m_endedMs = now;
    m_tally->expire(now);
    m_tally->end(now);
    m_sendTimer.stop();
    m_refreshTimer.stop();
    refresh(); // tells the figures as the test ended
    emit finished();
}

// With the last echo at 10 000 ms a report is awaited up to 15 499 ms; from 15 500 ms on it is
// given up.
bool LinkRun::reportDue(qint64 nowMs) const {
    const std::optional<qint64> lastEcho = m_tally->lastArrivalMs();
    return m_tally->reporting() && m_echoSinceReport && lastEcho &&
           nowMs - *lastEcho < kReportWaitMs;
}

bool LinkRun::settled(qint64 nowMs) const {
    return !m_tally->waiting() && !reportDue(nowMs);
}

// Called at each refresh, it limits itself. A report that differs from the last goes out once a
// second has passed since that one; an unchanged one is repeated only while the last packet is
// less than 5 s old.
void LinkRun::report(qint64 nowMs, quint64 received) {
    const std::optional<quint32> greatest = m_tally->greatestSeen();
    const std::optional<quint16> id = m_tally->testId();
    const std::optional<qint64> last = m_tally->lastArrivalMs();
    if (!greatest || !id || !last || (m_reportSentMs && nowMs - *m_reportSentMs < kReportEveryMs))
        return;
    const linkreport::Report now{*id, quint32(received), *greatest};
    if (now == m_reportSent && nowMs - *last >= kReportRepeatMs)
        return;
    m_reportSentMs = nowMs;
    m_reportSent = now;
    m_write(linkreport::make(now));
}

bool LinkRun::sending() const {
    return m_running && !m_stopping && m_settings.mode == LinkMode::Send &&
           (m_settings.packets == 0 || m_sequence < m_settings.packets);
}

// The division rounds up: a least round trip of 250 ms at an interval of 100 ms gives 2 + (500 +
// 99) / 100 = 7 packets. Before the first echo the bound is the largest number, so nothing is held
// back.
quint64 LinkRun::inFlightBound() const {
    const std::optional<qint64> least = m_tally ? m_tally->leastRoundTrip() : std::nullopt;
    if (!least)
        return std::numeric_limits<quint64>::max();
    const qint64 interval = m_settings.intervalMs;
    return 2 + quint64((2 * *least + interval - 1) / interval);
}

// The timer keeps calling this after the last packet has gone, and those turns serve to notice
// that the test is over.
void LinkRun::sendNext() {
    if (!m_running || m_stopping || m_settings.mode != LinkMode::Send)
        return;
    const qint64 now = m_now();
    if (!sending()) {
        // All sent: the test ends once every echo is in or given up.
        m_tally->expire(now);
        if (settled(now))
            finish();
        return;
    }
    // A turn is skipped while more than a packet waits for the device.
    if (m_pending() > m_settings.packetBytes)
        return;
    // And while the channel has not carried back what went before.
    if (m_tally->aheadOfEchoes() >= inFlightBound()) {
        // A skipped turn does not advance m_sequence, so pacing leaves no gap in the numbering
        // that could look like loss.
        ++m_pacedTurns;
        m_held = true;
        m_dirty = true;
        m_tally->expire(now);
        return;
    }
    m_held = false;
    testpacket::Header header;
    header.testId = m_testId;
    header.sequence = m_sequence;
    // Keeps the low 32 bits of the epoch time, which wrap about every 49.7 days.
    header.sentMs = quint32(now);
    header.length = quint16(m_settings.packetBytes);
    m_write(testpacket::make(header));
    // Returning here keeps a packet that was never written out of the ended test's figures.
    if (!m_running)
        return; // the port was found gone
    m_tally->sent(m_sequence, now, m_settings.packetBytes);
    if (m_departing.empty())
        m_departingBytes = m_settings.packetBytes;
    m_departing.push_back(m_sequence);
    ++m_sequence;
    m_lastSentMs = now;
    m_tally->expire(now);
    m_dirty = true;
}

// Spreads a byte count over the queued packets in order. With 32-byte packets, 40 bytes finish the
// first and start the second, both marked with the same time, and 24 stay open. The next 24 bytes
// close the second without marking it again, since its count no longer equals the full size.
void LinkRun::departed(qint64 bytes, qint64 agoMs) {
    if (!m_running || m_settings.mode != LinkMode::Send)
        return;
    const qint64 at = m_now() - agoMs;
    while (bytes > 0 && !m_departing.empty()) {
        if (m_departingBytes == m_settings.packetBytes)
            m_tally->departed(m_departing.front(), at);
        const qint64 part = std::min(bytes, m_departingBytes);
        bytes -= part;
        m_departingBytes -= part;
        if (m_departingBytes == 0) {
            m_departing.pop_front();
            m_departingBytes = m_settings.packetBytes;
        }
    }
}

// One call may yield several packets or none, as the stream keeps an incomplete one until more
// bytes come. All packets found in a call share one arrival time.
void LinkRun::received(QByteArrayView bytes, qint64 agoMs) {
    if (!m_running || bytes.isEmpty())
        return;
    m_found.clear();
    m_stream.feed(bytes, m_found);
    const qint64 now = m_now() - agoMs;
    const bool receiving = m_settings.mode != LinkMode::Send;
    for (const PacketStream::Found &found : m_found) {
        m_dirty = true;
        if (found.kind == PacketStream::Found::CrcError) {
            m_tally->crcFailed(now);
            continue;
        }
        if (found.kind == PacketStream::Found::Report) {
            // Reports about another test are dropped, as are those that reach a side that does not
            // send.
            if (m_settings.mode == LinkMode::Send && found.report.testId == m_testId) {
                m_tally->reported(found.report, now);
                m_echoSinceReport = false;
            }
            continue;
        }
        // The echo is written before the id is looked at, so even a straggler that is not counted
        // below goes back to its sender.
        if (m_settings.mode == LinkMode::Echo) {
            m_write(found.bytes);
            if (!m_running)
                return;
        }
        if (receiving) {
            const std::optional<quint16> current = m_tally->testId();
            // After test 7 gives way to test 9, a late packet of 7 matches m_previousTestId and is
            // skipped; otherwise it would throw away the count of 9.
            if (current && found.header.testId != *current) {
                if (found.header.testId == m_previousTestId)
                    continue; // a straggler of the test before
                // The far side started another test: it is counted afresh.
                m_previousTestId = current;
                m_tally->end(now);
                if (const auto failure = m_journal.begin())
                    m_endReason = *failure;
                startCount(now);
            }
            m_tally->arrived(found.header, now);
            if (m_settings.mode == LinkMode::Echo)
                m_tally->echoed();
        } else {
            m_tally->arrived(found.header, now);
            m_echoSinceReport = m_echoSinceReport || found.header.testId == m_testId;
        }
    }
    // Ends the test as soon as the last awaited echo or report is in, without waiting for a timer.
    // It stands after the loop so that the whole batch is counted first.
    if (m_settings.mode == LinkMode::Send && (m_stopping || !sending()) && settled(now))
        finish();
}

LinkFigures LinkRun::figures() const {
    if (!m_tally)
        return LinkFigures{};
    // An ended test's figures stay as they were at its end.
    const bool flowing = m_settings.mode == LinkMode::Send ? sending() : m_running;
    return m_tally->figures(m_running ? m_now() : m_endedMs, flowing);
}

QString LinkRun::note() const {
    if (!m_tally)
        return {};
    QStringList lines;
    const LinkFigures f = figures();
    if (m_stopping && f.inFlight > 0) {
        // Rounded up to whole seconds: last sent at 10 000, give-up time 5000 and now 12 400 leave
        // 2600 ms, shown as 3.
        const qint64 left = m_lastSentMs + m_tally->lostAfterMs() - m_now();
        lines << QStringLiteral("正在等待在途的 %1 包，最多再等 %2 秒；再点“停止”立即结束。")
                     .arg(f.inFlight)
                     .arg((std::max<qint64>(left, 0) + 999) / 1000);
    } else if (m_stopping) {
        const qint64 left = m_tally->lastArrivalMs().value_or(0) + kReportWaitMs - m_now();
        lines << QStringLiteral("正在等待对端的接收报告，最多再等 %1 秒；再点“停止”立即结束。")
                     .arg((std::max<qint64>(left, 0) + 999) / 1000);
    }
    if (m_pacedTurns > 0)
        lines << QStringLiteral("信道跟不上发送：在途的包达到 %1 个时暂缓发送，已暂缓 %2 次%3。")
                     .arg(inFlightBound())
                     .arg(m_pacedTurns)
                     .arg(m_held && sending() ? QStringLiteral("（正在暂缓）") : QString());
    if (!m_running && !m_endReason.isEmpty())
        lines << QStringLiteral("测试已中止：%1。").arg(m_endReason);
    if (!m_running && f.inFlight > 0)
        lines << QStringLiteral("测试结束时仍有 %1 包在途，不计为丢失。").arg(f.inFlight);
    return lines.join(u'\n');
}

void LinkRun::refresh() {
    if (!m_tally)
        return;
    const qint64 now = m_running ? m_now() : m_endedMs;
    if (m_running) {
        m_tally->expire(now);
        // While stopping, the send timer is off, so this check is what ends the test when the
        // missing packets time out. finish() calls refresh() itself, hence the return, which
        // avoids a second plot sample.
        if (m_settings.mode == LinkMode::Send && (m_stopping || !sending()) && settled(now)) {
            finish();
            return;
        }
    }
    const LinkFigures f = figures();
    if (m_running && m_settings.mode == LinkMode::Echo) {
        report(now, f.received);
        if (!m_running)
            return; // the port was found gone
    }
    m_plot.push({now - m_startedMs, f.lossPercent, m_tally->takeRoundTripMean().value_or(-1.0)});
    // A stopping test emits even when no packet came, because the seconds left in note() go on
    // counting down.
    if (m_dirty || !m_running || m_stopping) {
        m_dirty = false;
        emit changed();
    }
}

// The settings listed are the ones in force after start() clamped them, which may differ from
// those asked for.
QStringList LinkRun::head() const {
    QStringList lines = m_head;
    lines << QStringLiteral("模式,%1").arg(modeName(m_settings.mode))
          << QStringLiteral("包长,%1").arg(m_settings.packetBytes)
          << QStringLiteral("间隔(ms),%1").arg(m_settings.intervalMs)
          << QStringLiteral("包数,%1").arg(m_settings.packets)
          << QStringLiteral("放弃时间(ms),%1").arg(m_settings.lostAfterMs)
          << QStringLiteral("开始时间,%1")
                 .arg(QDateTime::fromMSecsSinceEpoch(m_startedMs)
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    if (const std::optional<quint16> id = m_tally ? m_tally->testId() : std::nullopt)
        lines << QStringLiteral("测试编号,%1").arg(*id);
    return lines;
}

// Works during a test as well as after it; the held lines and the figures then show the state at
// this moment.
std::optional<QString> LinkRun::exportTo(const QString &path, const QStringList &tail) const {
    if (!m_tally)
        return QStringLiteral("还没有测试可以导出。");
    // The lines still held for what may come late, as they read now.
    QByteArray held;
    m_tally->heldFates([&held](const PacketFate &fate) {
        held += CsvJournal::line(fate);
        held += "\r\n";
    });
    return m_journal.exportTo(path, head(), figures(), held, tail);
}
