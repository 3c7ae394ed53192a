#pragma once

#include "sim/airchannel.h"
#include "sim/airoptions.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <thread>

// A channel through an MQTT broker, for modules on several machines. The bursts of channel NAME
// are messages on radiodemo/air/NAME/burst/CLIENT at QoS 1 in a session the broker keeps over a
// short break; the identity a module holds is a retained message on radiodemo/air/NAME/member/
// CLIENT that the broker clears when the module goes (its will). A module that asks for no
// identity reads the others' before it takes the first free one; of two that take the same at
// once, the one whose message the broker passed on first keeps it and the other takes the next.
//
// The connection runs on a thread of its own (connecting, a name lookup, a TLS handshake and the
// waits between attempts never hold up the window); what it receives it hands to this object's
// thread as queued calls, at most kMaxHandedOver at a time and kMaxHandedOverBytes of payload:
// the rest it drops and counts. A message larger than a burst it turns away unread. A broker that
// refuses or goes away is told once each time, with the reason the library or the broker gave;
// the module tries again after 0.5 s, 1 s, 2 s ... up to 30 s.
//
// What the module sends it keeps until the broker has acknowledged it (PUBACK): over a break
// the bursts not acknowledged and those sent meanwhile are held, at most kMaxHeldBursts and
// kMaxHeldBytes (beyond, dropped and counted), and published again, in order, once the broker
// is back (receivers hear a burst delivered twice once). A broker that lost its sessions
// (restarted without them) has lost the others' subscriptions too: the held bursts then wait
// until the modules seen before have joined again, at most kAwaitMembersMs. Coming back is told
// with what was sent and what was dropped.
class BrokerChannel : public AirChannel {
    Q_OBJECT

public:
    static constexpr int kMaxHandedOver = 4096;
    // Bursts the broker may have sent that this module has not yet acknowledged.
    static constexpr int kReceiveMaximum = 1000;
    // How long a joining module waits for the broker before it works alone.
    static constexpr int kConnectWaitMs = 3000;
    static constexpr int kKeepAliveS = 10;
    // How long the broker keeps a module's session, and what it has not received, over a break.
    static constexpr int kSessionExpiryS = 120;
    // What the module holds for the broker: sent and not acknowledged, or waiting for it.
    static constexpr int kMaxHeldBursts = 4096;
    static constexpr qint64 kMaxHeldBytes = qint64{4} * 1024 * 1024;
    static constexpr int kAwaitMembersMs = 10'000;
    // The largest message the broker sends this module (told it when connecting): the largest
    // burst, with room for its topic.
    static constexpr int kMaxPacketBytes = 512 * 1024;
    // Payload of received messages not yet taken by this thread.
    static constexpr qint64 kMaxHandedOverBytes = qint64(16) * 1024 * 1024;
    // A client's name in a topic: longer ones are no module's.
    static constexpr int kMaxClientBytes = 256;
    // Other modules' identities it keeps.
    static constexpr int kMaxClaims = 4096;

    explicit BrokerChannel(AirOptions options, QObject *parent = nullptr);
    ~BrokerChannel() override;

    QString name() const override { return m_options.channel; }
    void join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) override;
    void leave() override;
    void send(const AirMessage &burst) override;
    bool alone() const override { return !m_connected || m_refusedSaid; }

    // Received messages the connection's thread dropped because this thread had not taken the
    // earlier ones.
    qint64 droppedOnArrival() const { return m_dropped.load(); }
    // Bursts held now (not yet acknowledged by the broker), and those dropped since the module
    // joined because the hold was full.
    qsizetype heldBursts() const { return qsizetype(m_outgoing.size()); }
    qint64 droppedWhileHeld() const { return m_heldDroppedTotal; }

private:
    // On the connection's thread.
    void run();
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *,
                          const mosquitto_property *);
    static void onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted,
                            const mosquitto_property *);
    void handOver(std::function<void()> call, qint64 bytes = 0);

    // On this object's thread.
    void connected(int reason, bool sessionPresent);
    void disconnected(const QString &why);
    void acknowledged(int mid, int reason);
    void subscribeRefused(int reason);
    void publishHeld();
    void goDown(const QString &why);
    void giveUp(const QString &why);
    QString where() const;
    void received(const QByteArray &topic, const QByteArray &payload);
    void memberSaid(const QString &client, const QByteArray &payload);
    void chooseIdentity();
    void publishClaim();
    void settle(const QString &why);
    QString topic(const char *kind, const QString &client) const;

    AirOptions m_options;
    QString m_clientId;
    mosquitto *m_mosquitto = nullptr;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::atomic<int> m_handedOver{0};
    std::atomic<qint64> m_handedOverBytes{0};
    std::atomic<qint64> m_dropped{0};
    std::atomic<bool> m_accepted{false};    // the broker took the connection since the last break
    std::atomic<int> m_disconnectReason{0}; // what the broker's DISCONNECT said, if it sent one

    bool m_connected = false;
    bool m_synced = false; // the others' retained identities have all come
    std::optional<uint16_t> m_wantIdentity;
    std::optional<uint16_t> m_wantDestination;
    std::optional<uint16_t> m_claimed; // published, not yet seen back
    std::optional<addressbook::Addresses> m_addresses;
    struct Claim {
        uint16_t identity = 0;
        qint64 order = 0; // when the broker passed it on, among the claims this module saw
    };
    QHash<QString, Claim> m_claims; // other modules', by client
    qint64 m_claimCount = 0;
    QTimer m_connectWait;

    struct Outgoing {
        QByteArray bytes;
        qsizetype payload = 0; // bytes of it
        int mid = 0;           // 0: not handed to the library on this connection
    };
    std::deque<Outgoing> m_outgoing; // in the order sent
    qint64 m_outgoingBytes = 0;
    bool m_everConnected = false;
    bool m_reconnected = false;  // the connection now is not the first since join()
    bool m_down = false;         // lost() told, back() not yet
    bool m_overflowSaid = false; // this outage
    bool m_refusedSaid = false;  // the broker refused a publish: the others hear nothing of it
    qint64 m_heldDropped = 0;    // bursts dropped, this outage
    qint64 m_heldDroppedBytes = 0;
    qint64 m_heldDroppedTotal = 0;
    qint64 m_refused = 0; // bursts the broker refused (PUBACK with a failure), this outage
    int m_syncMid = 0;
    QSet<QString> m_awaited; // modules seen before a broker that lost its sessions
    QTimer m_awaitMembers;
};
