#pragma once

#include "remote/mqttlink.h"
#include "remote/remoteaddress.h"
#include "remote/wiremessage.h"
#include "serial/deviceport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>

// The agent beside a serial adapter: it lends the device to one tool at a time through the
// broker, and does on it what the tool's serial control would do on a local one (the same
// DevicePort: the claim on the device, DTR in step with the bytes, DSR read beside it). It
// opens the device only while a tool has it open, and closes it (DTR as at a close) when that
// tool closes it, is gone (its will), says nothing for kHolderSilenceMs, or the broker goes.
//
// Its presence is a retained message the broker clears when the agent goes (its will). What
// happens on the line is timed here, on the agent's clock (WireMessage::atMs): the tool keeps no
// timing of its own for the device.
class PortAgent : public QObject {
    Q_OBJECT

public:
    static constexpr int kHolderSilenceMs = 10'000;
    // How often what went out is looked at while bytes wait.
    static constexpr int kSentCheckMs = 10;

    PortAgent(QString devicePath, RemoteAddress address, QObject *parent = nullptr);
    ~PortAgent() override;

    // Empty once the agent runs; else why it cannot.
    std::optional<QString> start();
    // Closes the device and leaves the broker.
    void stop();
    QString holder() const { return m_holder; }
    // The broker has the agent's presence as it stands: tools find it.
    bool present() const { return m_presentMid == 0 && m_up; }

signals:
    // A line for standard error.
    void logLine(const QString &line);

private:
    void onUp();
    void onDown(const QString &why);
    void onMessage(const QByteArray &topic, const QByteArray &payload);
    void handle(const QString &client, const WireMessage &message);
    void open(const QString &client, const QString &settingsText);
    void release(const QString &why);
    void reply(const QString &client, WireMessage message);
    void publishPresence();
    void reportSent();
    // Looks at what went out since the last look: the earliest the first byte of it may have
    // left, and from now on that look's time.
    qint64 lookAtOutput(qint64 sent);
    qint64 sentTotal() const { return m_handed - m_device.pendingOutput(); }
    qint64 nowMs() const { return m_clock.elapsed(); }

    QString m_devicePath;
    RemoteAddress m_address;
    QString m_instance;
    std::unique_ptr<MqttLink> m_link;
    DevicePort m_device;
    bool m_up = false;
    int m_presentMid = -1; // the presence last published, until the broker has it
    QString m_holder;
    SequenceFilter m_fromHolder;
    quint64 m_sequence = 0;
    qint64 m_handed = 0; // since the opening, less what a stop dropped
    qint64 m_sentReported = 0;
    QElapsedTimer m_clock;
    qint64 m_lastLookMs = 0;
    // The writes not yet all reported gone: the total handed with each, and when it was handed.
    std::deque<std::pair<qint64, qint64>> m_writes;
    QTimer m_sentCheck;
    QTimer m_holderSilence;
};
