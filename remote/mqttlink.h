#pragma once

#include "sim/airoptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <optional>
#include <thread>

// One MQTT v5 connection for a port agent or a tool's remote port, on a thread of its own as the
// simulated channel's (connecting, a name lookup, a TLS handshake and the waits between attempts
// hold up nothing else). Messages go at QoS 1 in a session the broker keeps over a short break.
// The callbacks run on the connection's thread, in the order things happened; their owner hands
// them on to its own. A connection that retries connects again after 0.5 s, 1 s, 2 s ... up to
// 30 s; one that does not stops at its first failure.
class MqttLink {
public:
    struct Callbacks {
        std::function<void()> up;                  // connected, the subscriptions asked for
        std::function<void(const QString &)> down; // why, in words for the user
        std::function<void(const QByteArray &topic, const QByteArray &payload)> message;
        std::function<void(int mid)> acknowledged; // the broker has a message publish() sent
    };
    static constexpr int kKeepAliveS = 5;
    static constexpr int kSessionExpiryS = 60;
    static constexpr int kMaxPacketBytes = 1024 * 1024;

    MqttLink(AirOptions broker, QString clientId, Callbacks callbacks);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Before start(): the message the broker publishes when the connection ends without a
    // farewell, and the topic filters subscribed to on each connection.
    void setWill(const QString &topic, const QByteArray &payload, bool retained);
    void setSubscriptions(const QStringList &filters) { m_subscriptions = filters; }
    void setRetry(bool retry) { m_retry = retry; }
    // Empty once the connection's thread runs; else why it cannot (a password file not read).
    std::optional<QString> start();
    // Ends the connection: with `withWill` the broker publishes the will as for a loss.
    void stop(bool withWill = false);
    // QoS 1; its message id, or 0 when the library does not take it (not connected, too large).
    int publish(const QString &topic, const QByteArray &payload, bool retained = false);
    // "MQTT 服务器 HOST:PORT".
    QString where() const;
    QString clientId() const { return m_clientId; }

private:
    void run();
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *,
                          const mosquitto_property *);
    static void onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *);
    bool stopped(int waitMs);

    AirOptions m_broker;
    QString m_clientId;
    Callbacks m_callbacks;
    QStringList m_subscriptions;
    bool m_retry = true;
    bool m_withWill = false;
    mosquitto *m_mosquitto = nullptr;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::atomic<int> m_disconnectReason{0};
    std::atomic<bool> m_accepted{false};
    QString m_refusal; // on the connection's thread: the broker's answer to the last attempt
};
