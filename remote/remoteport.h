#pragma once

#include "remote/mqttlink.h"
#include "remote/remoteaddress.h"
#include "remote/wiremessage.h"
#include "serial/portbackend.h"

#include <QTimer>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// A serial device on another machine, reached through a port agent ("remote:NAME@HOST"). The
// agent does on its device what a local device port does (DTR changes in step with the bytes,
// DSR read beside the device); this end keeps no timing of its own: what went out, what came
// with which DSR level, and what a stop dropped are what the agent reported.
//
// Opening connects to the broker, checks that the agent is there and asks it for the device;
// the agent gives it to one tool at a time. The window waits for the answer (at most
// kConnectWaitMs and kReplyWaitMs), as for a stop's count. The broker or the agent gone (its
// will, a new run of it, kSilenceMs without a word) is a lost device.
class RemotePort : public PortBackend {
    Q_OBJECT

public:
    static constexpr int kConnectWaitMs = 5000;
    static constexpr int kReplyWaitMs = 5000;
    static constexpr int kPingMs = 1000;
    static constexpr int kSilenceMs = 10'000;
    static constexpr qsizetype kWriteChunk = 64 * 1024;

    explicit RemotePort(RemoteAddress address, QObject *parent = nullptr);
    ~RemotePort() override;

    QString name() const override { return QStringLiteral("remote:") + m_address.name; }
    std::optional<CommError> open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override;
    qint64 pendingOutput() const override { return m_open ? m_written - m_sent : 0; }
    qint64 dropPendingOutput() override;
    std::optional<qint64> unsentAtLoss() const override { return m_unsentAtLoss; }
    void setDtr(bool raised) override;
    bool dsr() const override { return m_dsr; }
    bool hasModemLines() const override { return m_hasModemLines; }
    bool timesItsLine() const override { return true; }
    std::optional<qint64> leftAtMs(qint64 sentBefore) const override;
    std::optional<qint64> arrivedAtMs() const override { return m_arrivedAtMs; }
    // The agent's device, as it said when the port opened.
    QString device() const { return m_device; }

private:
    struct Session;

    CommError failOpen(const QString &why, int number = commerror::kCannotOpen);
    void send(WireKind kind, bool flag = false, const QByteArray &bytes = {},
              const QString &text = {});
    // What was written in this turn of the event loop goes as one message (the data sender
    // writes a payload a byte at a time), before anything said after it.
    void flushWrites();
    // On the connection's thread.
    void tap(const std::shared_ptr<Session> &session, const QByteArray &topic,
             const QByteArray &payload);
    // On this object's thread.
    void onWire(const WireMessage &message);
    void onPresence(const QByteArray &payload);
    void lose(const QString &why);
    void stopLink();
    // The agent reported `total` bytes gone, the first of the new ones leaving at `agentMs`.
    void reportedGone(qint64 total, qint64 agentMs);
    // The agent's clock on this machine's, as the two stood when the answer to the opening came:
    // one offset for the whole session, so that the times' differences are the agent's own.
    qint64 localMs(qint64 agentMs) const { return agentMs + m_agentClockOffsetMs; }

    RemoteAddress m_address;
    QString m_clientId;
    std::unique_ptr<MqttLink> m_link;
    std::shared_ptr<Session> m_session;
    quint64 m_sessionNumber = 0;
    quint64 m_sequence = 0;
    QString m_agentInstance;
    QString m_device;
    bool m_open = false;
    bool m_dsr = false;
    bool m_hasModemLines = true;
    qint64 m_written = 0; // handed to the agent since the opening, less what a stop dropped
    qint64 m_sent = 0;    // gone out, as the agent reported
    std::optional<qint64> m_unsentAtLoss;
    qint64 m_agentClockOffsetMs = 0;
    std::optional<qint64> m_arrivedAtMs;
    // What the agent reported gone, report by report: the total after it, and when the first
    // of its bytes left (this machine's clock); those before the bytes last asked about go.
    static constexpr std::size_t kDeparturesKept = 4096;
    mutable std::deque<std::pair<qint64, qint64>> m_departures;
    QByteArray m_unflushed;
    QTimer m_flush;
    QTimer m_ping;
    QTimer m_silence;
};
