/*
 * Carries a channel's bursts through an MQTT broker. join() sets up the client and starts a thread
 * that runs the connection; the library's callbacks pass what they get through handOver() to this
 * object's thread, which keeps the claims and the queue of bursts. After connecting, the module
 * subscribes, then publishes a sync message; when that comes back it knows the others' identities,
 * and claims one of its own. send() keeps each burst in m_outgoing until the broker acknowledges
 * it, so that a break loses none that fit. If the broker cannot be reached or refuses, the module
 * takes its addresses without asking the others.
 */
#include "sim/brokerchannel.h"

#include "sim/mqttreasons.h"
#include "sim/mqttsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <set>

namespace {

constexpr int kLoopWaitMs = 100; // how soon the connection's thread sees that it should end

std::once_flag libraryStarted;
// Numbers the clients of this process, so that two channels in it never share a client id: a
// broker ends the older connection when a second client comes with the same id.
std::atomic<int> clientCount{0};

QString count(qint64 bursts, qint64 bytes) {
    return QStringLiteral("%1 个数据包（%2 字节）").arg(bursts).arg(bytes);
}

} // namespace

BrokerChannel::BrokerChannel(AirOptions options, QObject *parent)
    : AirChannel(parent), m_options(std::move(options)) {
    // The library wants its initialisation before its other calls, and once for however many
    // channels the process makes.
    std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
    m_connectWait.setSingleShot(true);
    connect(&m_connectWait, &QTimer::timeout, this, [this] {
        goDown(QStringLiteral("%1 在 %2 秒内没有回应连接：本模块先独自工作，仍在等它；"
                              "其间发出的数据暂存（最多 %3 个数据包），连上后发出")
                   .arg(where())
                   .arg(kConnectWaitMs / 1000)
                   .arg(kMaxHeldBursts));
    });
    // Ends the wait for modules that do not come back after the broker lost its sessions: those
    // still missing are forgotten and the held bursts go out.
    m_awaitMembers.setSingleShot(true);
    connect(&m_awaitMembers, &QTimer::timeout, this, [this] {
        m_awaited.clear();
        publishHeld();
    });
}

// The thread must have ended by now: destroying a std::thread that is still joinable terminates
// the program.
BrokerChannel::~BrokerChannel() {
    leave();
}

QString BrokerChannel::where() const {
    return QStringLiteral("MQTT 服务器 %1:%2").arg(m_options.brokerHost).arg(m_options.port());
}

QString BrokerChannel::topic(const char *kind, const QString &client) const {
    return QStringLiteral("radiodemo/air/%1/%2/%3")
        .arg(m_options.channel, QLatin1String(kind), client);
}

// Starts from a clean state each time, also after an earlier join. The result comes later, through
// joined(), once for each join: after the module's claim is confirmed, or from settle() when there
// is no broker to confirm it.
void BrokerChannel::join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) {
    // The old thread has to end before the fields below are reset, since its callbacks write some
    // of them.
    leave();
    m_wantIdentity = identity;
    m_wantDestination = destination;
    m_addresses.reset();
    m_claimed.reset();
    m_claims.clear();
    m_synced = false;
    m_connected = false;
    m_stop = false;
    m_handedOver = 0;
    m_disconnectReason = 0;
    m_outgoing.clear();
    m_outgoingBytes = 0;
    m_everConnected = m_reconnected = false;
    m_down = false;
    m_overflowSaid = false;
    m_refusedSaid = false;
    m_heldDropped = m_heldDroppedBytes = m_heldDroppedTotal = m_refused = 0;
    m_syncMid = 0;
    m_awaited.clear();
    m_clientId = QStringLiteral("radiodemo-%1-%2-%3")
                     .arg(QHostInfo::localHostName())
                     .arg(QCoreApplication::applicationPid())
                     .arg(clientCount.fetch_add(1));

    // Kept over a short break: the broker holds what comes for the module meanwhile.
    m_mosquitto = mosquitto_new(m_clientId.toUtf8().constData(), false, this);
    if (!m_mosquitto)
        return giveUp(QStringLiteral("无法建立 MQTT 客户端：本模块独自工作"));
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The thread runs the library's loop while this object's thread publishes and subscribes on
    // the same client, so the library has to be told to expect calls from more than one thread.
    mosquitto_threaded_set(m_mosquitto, true);
    // How many bursts the broker sends before it waits for their acknowledgement: at the
    // library's 20, a module hearing a dozen others flooding waits on the round trip.
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_RECEIVE_MAXIMUM, kReceiveMaximum);
    mosquitto_connect_v5_callback_set(m_mosquitto, &BrokerChannel::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosquitto, &BrokerChannel::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosquitto, &BrokerChannel::onMessage);
    mosquitto_publish_v5_callback_set(m_mosquitto, &BrokerChannel::onPublish);
    mosquitto_subscribe_v5_callback_set(m_mosquitto, &BrokerChannel::onSubscribe);
    // Its identity goes with it, however it goes.
    const QByteArray member = topic("member", m_clientId).toUtf8();
    // The will is an empty retained message on the module's own member topic. It deletes the
    // retained identity at the broker, and memberSaid() in the other modules takes the empty text
    // as a departure. It travels with the connect request, so it is set before the thread starts.
    mosquitto_will_set_v5(m_mosquitto, member.constData(), 0, nullptr, 1, true, nullptr);

    QString password = m_options.password;
    // The file is read at each join, so a changed password counts from the next one. If it cannot
    // be read, no connection is tried.
    if (!m_options.passwordFile.isEmpty()) {
        const mqttsession::PasswordFile read =
            mqttsession::readPasswordFile(m_options.passwordFile);
        if (!read.problem.isEmpty())
            return giveUp(read.problem + QStringLiteral("；本模块独自工作"));
        password = read.password;
    }
    if (!m_options.user.isEmpty())
        mosquitto_username_pw_set(m_mosquitto, m_options.user.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.toUtf8().constData());
    if (m_options.tls) {
        // The library tells a missing or unreadable file only as an invalid argument.
        if (!m_options.caFile.isEmpty()) {
            const QFileInfo ca(m_options.caFile);
            if (!ca.exists())
                return giveUp(
                    QStringLiteral("cafile %1 不存在：本模块独自工作").arg(m_options.caFile));
            if (!ca.isFile() || !ca.isReadable())
                return giveUp(QStringLiteral("cafile %1 不是可读的文件：本模块独自工作")
                                  .arg(m_options.caFile));
        }
        // Without a CA of its own, the system's: OpenSSL's store and Debian's folder of them.
        const QByteArray caFile = QFile::encodeName(m_options.caFile);
        if (caFile.isEmpty())
            mosquitto_int_option(m_mosquitto, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // The library needs a CA file or a folder of them, hence the folder when no cafile is
        // given.
        const int rc = mosquitto_tls_set(
            m_mosquitto, caFile.isEmpty() ? nullptr : caFile.constData(),
            caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return giveUp(QStringLiteral("cafile %1 不能用：%2：本模块独自工作")
                              .arg(m_options.caFile, mqttreasons::libraryError(rc, errno)));
    }
    m_connectWait.start(kConnectWaitMs);
    // Started last: from here on the thread uses the client, with the callbacks, will, password
    // and TLS settings made above.
    m_thread = std::thread([this] { run(); });
}

// Can be called at any time, also twice or before join(): each step first looks whether there is
// something to end. It blocks until the thread has finished.
void BrokerChannel::leave() {
    m_connectWait.stop();
    if (m_thread.joinable()) {
        {
            // Set under the mutex that run()'s wait holds while it checks m_stop. Otherwise the
            // change could fall between that check and the sleep, and the wake-up would be missed.
            std::lock_guard lock(m_stopMutex);
            m_stop = true;
        }
        m_stopWake.notify_all();
        m_thread.join();
    }
    if (m_mosquitto) {
        // Only after the thread is joined, as its loop uses the client. The null pointer then
        // tells send() and calls still queued from the thread that the connection is gone.
        mosquitto_destroy(m_mosquitto);
        m_mosquitto = nullptr;
    }
    m_connected = false;
    m_awaitMembers.stop();
}

// The connection's thread; a break is told on this object's thread.
void BrokerChannel::run() {
    mqttsession::Hooks hooks;
    // Sleeps up to `ms`, less if leave() asks for the end, and says whether it did.
    hooks.stopped = [this](int ms) {
        std::unique_lock lock(m_stopMutex);
        return m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    };
    hooks.accepted = &m_accepted;
    hooks.disconnectReason = &m_disconnectReason;
    hooks.broke = [this](const QString &why) {
        handOver([this, why] { disconnected(why); });
        return true;
    };
    // The broker tells the others the module's identity is free.
    hooks.leavingReason = [] { return int(MQTT_RC_DISCONNECT_WITH_WILL_MSG); };
    mqttsession::run(m_mosquitto, m_options.brokerHost, m_options.port(),
                     {kKeepAliveS, kSessionExpiryS, kMaxPacketBytes, kLoopWaitMs}, hooks);
}

// Runs a call on this object's thread, in the order handed over. Count and bytes go up here and
// down when the call starts, so onMessage() can see how far this thread is behind. As the object
// is the call's context, Qt drops calls still queued when it is destroyed.
void BrokerChannel::handOver(std::function<void()> call, qint64 bytes) {
    ++m_handedOver;
    m_handedOverBytes += bytes;
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call), bytes] {
            --m_handedOver;
            m_handedOverBytes -= bytes;
            call();
        },
        Qt::QueuedConnection);
}

void BrokerChannel::onConnect(mosquitto *, void *self, int rc, int flags,
                              const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    // Set at once on the connection's thread, not handed over, because the session code there
    // reads it through hooks.accepted.
    if (rc == 0)
        channel->m_accepted = true;
    // Bit 0 of the flags says that the broker still had this client's session.
    const bool sessionPresent = (flags & 1) != 0;
    channel->handOver([channel, rc, sessionPresent] { channel->connected(rc, sessionPresent); });
}

void BrokerChannel::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *) {
    // run() hands over the break, with its reason, once mosquitto_loop() has returned; a
    // DISCONNECT from the broker gives the reason it said.
    static_cast<BrokerChannel *>(self)->m_disconnectReason = rc;
}

void BrokerChannel::onPublish(mosquitto *, void *self, int mid, int reason,
                              const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    channel->handOver([channel, mid, reason] { channel->acknowledged(mid, reason); });
}

void BrokerChannel::onSubscribe(mosquitto *, void *self, int, int count, const int *granted,
                                const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    // Codes from 0x80 up are refusals in MQTT 5. The first one found is reported and ends the
    // search.
    for (int i = 0; i < count; ++i)
        if (const int reason = granted[i]; reason >= 0x80)
            return channel->handOver([channel, reason] { channel->subscribeRefused(reason); });
}

void BrokerChannel::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                              const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    const qint64 bytes = message->payloadlen;
    // Bounds the memory that waits for this object's thread: a message beyond the count or the
    // byte limit is counted in m_dropped and not copied. Connects, breaks and acknowledgements are
    // handed over without this check.
    if (channel->m_handedOver.load() >= kMaxHandedOver ||
        channel->m_handedOverBytes.load() + bytes > kMaxHandedOverBytes) {
        ++channel->m_dropped;
        return;
    }
    // Sizes first: nothing larger than a burst is copied.
    if (bytes > kMaxPacketBytes) {
        const QString why = QStringLiteral("%1 字节的消息大于任何数据包").arg(bytes);
        return channel->handOver([channel, why] { emit channel->refused(why); });
    }
    // Topic and payload are copied, since the library frees the message when the callback returns.
    QByteArray topic(message->topic);
    QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    channel->handOver([channel, topic = std::move(topic),
                       payload = std::move(payload)] { channel->received(topic, payload); },
                      bytes);
}

void BrokerChannel::connected(int reason, bool sessionPresent) {
    // The call was queued, and leave() may have destroyed the client in the meantime.
    if (!m_mosquitto)
        return;
    if (reason != 0)
        return goDown(QStringLiteral("%1 拒绝连接：%2；本模块独自工作，稍后再试")
                          .arg(where(), mqttreasons::refusal(reason, !m_options.user.isEmpty())));
    m_connected = true;
    // A broker that forgot the sessions forgot the others' subscriptions: what is held waits
    // until the modules it knew have come again.
    m_reconnected = m_everConnected;
    // Must come before m_claims is cleared below, as the names of the awaited modules are taken
    // from it. On a first connection m_everConnected is still false, so nobody is awaited.
    if (m_everConnected && !sessionPresent)
        for (auto claim = m_claims.cbegin(); claim != m_claims.cend(); ++claim)
            m_awaited.insert(claim.key());
    m_everConnected = true;
    m_claims.clear();
    m_synced = false;
    const QByteArray all = QStringLiteral("radiodemo/air/%1/#").arg(m_options.channel).toUtf8();
    // Subscribed before the sync is published: the sync only comes back if the subscription is
    // already in place.
    mosquitto_subscribe_v5(m_mosquitto, nullptr, all.constData(), 1, 0, nullptr);
    // Comes back after the retained identities of the others.
    const QByteArray sync = topic("sync", m_clientId).toUtf8();
    mosquitto_publish_v5(m_mosquitto, &m_syncMid, sync.constData(), 0, nullptr, 1, false, nullptr);
    // Addresses once settled are kept over a reconnect and only claimed again. Without any yet,
    // received() starts the choice when the sync returns.
    if (m_addresses)
        publishClaim(); // the broker may have been restarted since
    if (m_awaited.isEmpty())
        publishHeld();
    else
        m_awaitMembers.start(kAwaitMembersMs);
}

void BrokerChannel::disconnected(const QString &why) {
    if (!m_mosquitto)
        return;
    m_connected = false;
    m_awaitMembers.stop();
    // Whatever the library had not had acknowledged goes again on the next connection.
    for (Outgoing &burst : m_outgoing)
        burst.mid = 0;
    goDown(QStringLiteral("与 %1 的连接中断（%2）：正在重连；其间本模块发出的数据暂存（最多 %3 "
                          "个数据包），连上后发出")
               .arg(where(), why)
               .arg(kMaxHeldBursts));
}

// Nothing to connect with: the module works alone for as long as it is on the air.
void BrokerChannel::giveUp(const QString &why) {
    // join() calls this before it starts the thread, so nothing else is using the client. With the
    // pointer null, send() returns at once and keeps nothing.
    if (m_mosquitto) {
        mosquitto_destroy(m_mosquitto);
        m_mosquitto = nullptr;
    }
    settle(why);
}

// An outage begins: told once, however many attempts fail before it ends.
void BrokerChannel::goDown(const QString &why) {
    // Already down: an empty reason makes settle() say nothing. If the connect wait runs out and
    // the broker then refuses three times, the user reads one message, not four.
    if (m_down)
        return settle(QString());
    m_down = true;
    settle(why);
}

void BrokerChannel::acknowledged(int mid, int reason) {
    // With publishing refused, the sync will not return and no identity can be claimed, so
    // settle() gives the module its addresses here. m_refusedSaid is shared with the refused
    // bursts below: one message for each join.
    if (mid == m_syncMid && reason >= 0x80) {
        m_syncMid = 0;
        if (m_refusedSaid)
            return;
        m_refusedSaid = true;
        return settle(QStringLiteral("%1 不许本模块在信道 %2 上发布（%3）：本模块发出的数据没有"
                                     "模块收到，请检查服务器的 ACL")
                          .arg(where(), m_options.channel, mqttreasons::reason(reason)));
    }
    // Finds the burst by its message id. An id that belongs to no burst, such as a claim's, falls
    // through without effect. Held bursts have id 0, which MQTT does not use for a message.
    for (auto burst = m_outgoing.begin(); burst != m_outgoing.end(); ++burst) {
        if (burst->mid != mid)
            continue;
        // The size is taken off before the entry is erased. A refused burst leaves the queue just
        // like an accepted one and is not sent again.
        m_outgoingBytes -= burst->bytes.size();
        m_outgoing.erase(burst);
        if (reason >= 0x80) {
            ++m_refused;
            if (!m_refusedSaid) {
                m_refusedSaid = true;
                emit lost(QStringLiteral("%1 不许本模块发出数据包（%2）：它们没有模块收到，"
                                         "请检查服务器的 ACL")
                              .arg(where(), mqttreasons::reason(reason)));
            }
        }
        return;
    }
}

void BrokerChannel::subscribeRefused(int reason) {
    settle(QStringLiteral("%1 不许本模块订阅信道 %2（%3）：本模块收不到别的模块的数据，"
                          "请检查服务器的 ACL")
               .arg(where(), m_options.channel, mqttreasons::reason(reason)));
}

// Hands the held bursts to the library, in order; and says the channel is back.
void BrokerChannel::publishHeld() {
    if (!m_connected || !m_mosquitto)
        return;
    m_awaitMembers.stop();
    qint64 sent = 0;
    qint64 sentBytes = 0;
    const QByteArray where = topic("burst", m_clientId).toUtf8();
    for (Outgoing &burst : m_outgoing) {
        // An id other than 0 means the library already has the burst; handing it over again would
        // send it twice.
        if (burst.mid != 0)
            continue;
        if (mosquitto_publish_v5(m_mosquitto, &burst.mid, where.constData(),
                                 int(burst.bytes.size()), burst.bytes.constData(), 1, false,
                                 nullptr) != MOSQ_ERR_SUCCESS)
            burst.mid = 0;
        ++sent;
        sentBytes += burst.payload;
    }
    // Without an outage there is nothing to announce: the call only ended a wait for other
    // modules, or came with a first connection made in time.
    if (!m_down)
        return;
    m_down = false;
    m_overflowSaid = false;
    QString summary = sent > 0 ? QStringLiteral("暂存的 %1已发出").arg(count(sent, sentBytes))
                               : QStringLiteral("没有暂存的数据");
    if (m_heldDropped > 0)
        summary += QStringLiteral("；暂存已满时发出的 %1已丢弃")
                       .arg(count(m_heldDropped, m_heldDroppedBytes));
    // The next outage counts from zero; m_heldDroppedTotal runs on until the next join.
    m_heldDropped = m_heldDroppedBytes = 0;
    emit back(QStringLiteral("%1 %2，%3")
                  .arg(m_reconnected ? QStringLiteral("重新连上") : QStringLiteral("连上"),
                       this->where(), summary));
}

void BrokerChannel::settle(const QString &why) {
    m_connectWait.stop();
    // Without an answer from the broker the addresses are chosen against an empty set of taken
    // ones, and stay when the connection comes later. Dropping m_claimed makes memberSaid() ignore
    // a claim of its own that is still under way.
    if (!m_addresses) {
        m_claimed.reset();
        m_addresses = addressbook::choose(m_wantIdentity, m_wantDestination, {});
        emit joined(*m_addresses);
    }
    if (!why.isEmpty())
        emit lost(why);
}

void BrokerChannel::received(const QByteArray &topicBytes, const QByteArray &payload) {
    const QString prefix = QStringLiteral("radiodemo/air/%1/").arg(m_options.channel);
    const QString topicText = QString::fromUtf8(topicBytes);
    if (!topicText.startsWith(prefix))
        return;
    const QStringList parts = topicText.mid(prefix.size()).split(u'/');
    // What follows the prefix is a kind and a client: "burst/NAME" has the two parts wanted,
    // anything shorter or deeper is ignored.
    if (parts.size() != 2)
        return;
    const QString &kind = parts[0];
    const QString &client = parts[1];
    // Checked before the name can become a key in m_claims or the peer of a burst.
    if (client.size() > kMaxClientBytes) {
        emit refused(QStringLiteral("客户端名长于 %1 个字符").arg(kMaxClientBytes));
        return;
    }
    // The subscription covers the whole channel, so the module's own bursts come back too and are
    // left out here.
    if (kind == QLatin1String("burst") && client != m_clientId) {
        std::optional<AirMessage> burst = decodeAirMessage(payload);
        if (!burst)
            return;
        // The radio link knows a burst delivered again (QoS 1) by its sender and time.
        burst->peer = client;
        emit heard(*burst);
    } else if (kind == QLatin1String("member")) {
        memberSaid(client, payload);
    } else if (kind == QLatin1String("sync") && client == m_clientId && !m_synced) {
        m_synced = true;
        if (!m_addresses)
            chooseIdentity();
    }
}

void BrokerChannel::memberSaid(const QString &client, const QByteArray &payload) {
    bool ok = false;
    const auto identity = static_cast<uint16_t>(payload.toUInt(&ok, 16));
    // Numbers the member messages as they arrive, so that claims can be compared by which came
    // first.
    const qint64 order = ++m_claimCount;
    if (client != m_clientId && m_awaited.remove(client) && m_awaited.isEmpty())
        publishHeld(); // subscribed again before it claimed again
    if (client != m_clientId) {
        // A claim is exactly four hex digits; other text, the empty will included, removes the
        // client. At kMaxClaims no new client is added, but one already known can still change its
        // identity.
        if (ok && payload.size() == 4) {
            if (m_claims.size() < kMaxClaims || m_claims.contains(client))
                m_claims[client] = {identity, order};
        } else {
            m_claims.remove(client);
            emit peerLeft(client, true); // its will, or its own leaving
        }
        return;
    }
    // Only a claim still waiting for its echo matters. An echo of an identity since given up, or
    // one that comes after the addresses are settled, is ignored. Say another module claimed 1234
    // as message 4 and this module's own 1234 returns as message 5: it chooses again, unless the
    // user asked for 1234, which is then kept although shared.
    if (!ok || !m_claimed || identity != *m_claimed || m_addresses)
        return;
    // Its own claim, back from the broker: kept unless another came through first.
    for (const Claim &other : std::as_const(m_claims))
        if (other.identity == identity && other.order < order && !m_wantIdentity)
            return chooseIdentity();
    m_connectWait.stop();
    m_claimed.reset();
    m_addresses = addressbook::choose(identity, m_wantDestination, {});
    emit joined(*m_addresses);
}

// Picks an identity with the others' claims as the taken ones, and publishes it. It is only a
// proposal in m_claimed: memberSaid() makes it the module's address when it comes back.
void BrokerChannel::chooseIdentity() {
    std::set<uint16_t> taken;
    for (const Claim &other : std::as_const(m_claims))
        taken.insert(other.identity);
    m_claimed = addressbook::choose(m_wantIdentity, m_wantDestination, taken).identity;
    publishClaim();
}

void BrokerChannel::publishClaim() {
    const uint16_t identity = m_addresses ? m_addresses->identity : m_claimed.value_or(0);
    // Filled up to four digits, 0x1F as "001F", because memberSaid() takes any other length as a
    // departure. The message is retained, so modules that subscribe later get it as well.
    const QByteArray hex = QByteArray::number(identity, 16).rightJustified(4, '0').toUpper();
    const QByteArray member = topic("member", m_clientId).toUtf8();
    mosquitto_publish_v5(m_mosquitto, nullptr, member.constData(), int(hex.size()), hex.constData(),
                         1, true, nullptr);
}

void BrokerChannel::send(const AirMessage &burst) {
    if (!m_mosquitto)
        return;
    QByteArray bytes = encodeAirMessage(burst);
    // Both limits count every burst not yet acknowledged, held or already with the library, so
    // they can also be reached on a working connection that acknowledges slowly. The new burst is
    // dropped, not the oldest.
    if (m_outgoing.size() >= size_t(kMaxHeldBursts) ||
        m_outgoingBytes + bytes.size() > kMaxHeldBytes) {
        ++m_heldDropped;
        ++m_heldDroppedTotal;
        m_heldDroppedBytes += burst.payload.size();
        if (!m_overflowSaid) {
            m_overflowSaid = true;
            emit overflowed(QStringLiteral("%1 还没有确认的数据已达上限（%2 个数据包或 %3 MB）："
                                           "之后发出的被丢弃，恢复时报告丢弃的数目")
                                .arg(where())
                                .arg(kMaxHeldBursts)
                                .arg(kMaxHeldBytes / (qint64{1024} * 1024)));
        }
        return;
    }
    // Added before the bytes are moved into the queue, while their size can still be read.
    m_outgoingBytes += bytes.size();
    m_outgoing.push_back({std::move(bytes), burst.payload.size(), 0});
    if (!m_connected || !m_awaited.isEmpty())
        return; // held
    // The library writes the message id into the queue's own entry. The acknowledgement may reach
    // the other thread before this call returns, but it is queued for this one, so acknowledged()
    // finds the id in place. If the library refuses the burst, id 0 leaves it held for the next
    // publishHeld().
    Outgoing &last = m_outgoing.back();
    const QByteArray topicBytes = topic("burst", m_clientId).toUtf8();
    if (mosquitto_publish_v5(m_mosquitto, &last.mid, topicBytes.constData(), int(last.bytes.size()),
                             last.bytes.constData(), 1, false, nullptr) != MOSQ_ERR_SUCCESS)
        last.mid = 0;
}
