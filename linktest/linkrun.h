#pragma once

#include "linktest/csvjournal.h"
#include "linktest/fixedring.h"
#include "linktest/linktally.h"
#include "linktest/packetstream.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

enum class LinkMode { Send, Echo, Receive }; // 发送, 回送, 接收

struct LinkSettings {
    int packetBytes = 32;  // 16 to 1024
    int intervalMs = 1000; // 10 to 60 000
    quint32 packets = 100; // 0: until stopped
    LinkMode mode = LinkMode::Send;
    qint64 lostAfterMs = LinkTally::kLostAfterMs; // the give-up time, at least
};

// One point of the plot, taken at every refresh while a test runs.
struct PlotSample {
    qint64 atMs = 0; // since the test began
    double lossPercent = 0;
    double roundTripMs = -1; // mean of the round trips since the sample before; -1: none came
};

// A link test over a port that it reaches through two functions: one that writes a packet as
// payload, one that says how many written bytes still wait for the device. The received bytes
// are fed in as they arrive. In 发送 it sends numbered packets at the interval and counts their
// echoes. It skips a turn while more than a packet still waits for the device, so that the
// output never piles up, and while the packets gone since the last echo are as many as
// inFlightBound(), so that a channel slower than the offered load is measured, not the queue
// the test would build in it. In 回送 it writes every test packet that arrives back unchanged
// and counts it as sent; in 接收 it counts. Both count each test apart: a packet of a new test
// id starts the count afresh. In 回送 it also reports what it received of the test
// (linkreport), at most every kReportEveryMs while that changes and for kReportRepeatMs after
// the last packet came, so that a lost report is made good; the sender that has had a report
// waits at its end up to kReportWaitMs after the last echo for one that came after it.
// The figures change at most every kRefreshMs; the plot keeps the last kPlotSamples of them.
class LinkRun : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 250;
    static constexpr std::size_t kPlotSamples = 2400; // ten minutes of refreshes
    static constexpr qint64 kReportEveryMs = 1000;
    static constexpr qint64 kReportRepeatMs = 5000;
    static constexpr qint64 kReportWaitMs = 5500;
    using Plot = FixedRing<PlotSample, kPlotSamples>;

    LinkRun(std::function<void(const QByteArray &)> write, std::function<qint64()> pending,
            QObject *parent = nullptr);
    ~LinkRun() override;

    // Starts a test; the reason in Chinese when it cannot (the export's temporary file).
    std::optional<QString> start(const LinkSettings &settings);
    // Ends it as 停止 does: the sender sends no more and waits for the packets in flight, each
    // up to its give-up time; a second stop meanwhile ends it at once, what is still in flight
    // left in flight (在途), not lost.
    void stop();
    // Ends it at once for `reason` (the port ended), what is in flight left in flight.
    // `provisional`: the reason is all that is known yet; a later cut says the true one.
    void cut(const QString &reason, bool provisional = false);
    bool running() const { return m_running; }
    // The last test ended for a reason (the port's end, a second 停止), not by finishing.
    bool cutShort() const { return !m_running && !m_endReason.isEmpty(); }
    // Stopped, waiting for the packets in flight.
    bool stopping() const { return m_stopping; }
    // The packets gone since the last echo at which a turn of sending is skipped: twice the least
    // round trip's worth of intervals, and two more; none known before the first echo.
    quint64 inFlightBound() const;
    // Turns skipped because the channel had not carried what went before.
    quint64 pacedTurns() const { return m_pacedTurns; }
    // What the window says under the figures: waiting at a stop, sending held back by the
    // channel, why the test ended; empty when there is nothing to say.
    QString note() const;
    // The lines of the export's head, before the settings of the test: the port and its line.
    void setHead(QStringList lines) { m_head = std::move(lines); }
    const QStringList &portHead() const { return m_head; }
    // The export's head: the port's lines, then the settings of the test.
    QStringList head() const;
    const LinkSettings &settings() const { return m_settings; }

    // Bytes that arrived `agoMs` ago (0: now).
    void received(QByteArrayView bytes, qint64 agoMs = 0);
    // Where the port's line is timed apart from this process (a port agent): `bytes` of the
    // packets written went out, the first of them `agoMs` ago; a packet's round trip counts from
    // its first byte's leaving.
    void departed(qint64 bytes, qint64 agoMs);

    LinkFigures figures() const;
    const Plot &plot() const { return m_plot; }
    // The export; `tail` goes after the summary (the sweep's steps).
    std::optional<QString> exportTo(const QString &path, const QStringList &tail = {}) const;
    // Milliseconds since the epoch; the system clock unless a test sets another.
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }
    quint16 testId() const { return m_testId; }
    qsizetype heldBytes() const { return m_stream.held(); }

signals:
    // The figures changed (paced), or the test started or ended.
    void changed();
    void finished();

private:
    void sendNext();
    void refresh();
    void finish();
    void startCount(qint64 nowMs);
    bool sending() const;
    // Nothing more is waited for: no echo, no report of the peer's.
    bool settled(qint64 nowMs) const;
    bool reportDue(qint64 nowMs) const;
    void report(qint64 nowMs, quint64 received);

    std::function<void(const QByteArray &)> m_write;
    std::function<qint64()> m_pending;
    std::function<qint64()> m_now;
    LinkSettings m_settings;
    bool m_running = false;
    bool m_stopping = false;
    bool m_dirty = false;
    bool m_held = false; // the last turn was skipped for the packets in flight
    quint64 m_pacedTurns = 0;
    bool m_echoSinceReport = false;       // the sender: an echo came after the last report
    std::optional<qint64> m_reportSentMs; // 回送: the last report, and what it said
    std::optional<linkreport::Report> m_reportSent;
    QString m_endReason;
    bool m_reasonProvisional = false;
    QStringList m_head;
    quint16 m_testId = 0;
    std::optional<quint16> m_previousTestId; // the test before, on the receiving side
    quint32 m_sequence = 0;
    qint64 m_startedMs = 0;
    qint64 m_endedMs = 0;
    qint64 m_lastSentMs = 0;
    PacketStream m_stream;
    std::vector<PacketStream::Found> m_found;
    // The packets written whose first byte is not yet reported gone, and the bytes of the first
    // still to go.
    std::deque<quint32> m_departing;
    qint64 m_departingBytes = 0;
    std::unique_ptr<LinkTally> m_tally;
    mutable CsvJournal m_journal;
    Plot m_plot;
    QTimer m_sendTimer;
    QTimer m_refreshTimer;
};
