#include "sim/brokerchannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <set>

namespace {

constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 30'000;
constexpr int kLoopWaitMs = 100; // how soon the connection's thread sees that it should end

std::once_flag libraryStarted;
std::atomic<int> clientCount{0};

// The broker's answer to the connection, in words for the user: a broker tells a wrong password
// from a missing right to connect only in its own log.
QString refusal(int reason, bool userGiven) {
    switch (reason) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case 4: // MQTT 3.1.1: bad user name or password
    case 5: // MQTT 3.1.1: not authorised
        return userGiven ? QStringLiteral("用户名或密码错误，或该用户无权连接")
                         : QStringLiteral("服务器要求用户名和密码（选项 user=、password= 或 "
                                          "passwordfile=）");
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
        return QStringLiteral("服务器暂时不可用");
    default:
        return QString::fromUtf8(mosquitto_reason_string(reason));
    }
}

QString connectError(int rc, int error, const QString &host) {
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(error));
    case MOSQ_ERR_EAI:
        return QStringLiteral("找不到主机 %1").arg(host);
    case MOSQ_ERR_TLS:
        return QStringLiteral("TLS 握手失败：服务器的证书不被信任（cafile），或与主机名不符");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("连接断了");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

} // namespace

BrokerChannel::BrokerChannel(AirOptions options, QObject *parent)
    : AirChannel(parent), m_options(std::move(options)) {
    std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
    m_connectWait.setSingleShot(true);
    connect(&m_connectWait, &QTimer::timeout, this, [this] {
        settle(QStringLiteral("MQTT 服务器 %1:%2 没有回应，正在重试")
                   .arg(m_options.brokerHost)
                   .arg(m_options.port()));
    });
}

BrokerChannel::~BrokerChannel() {
    leave();
}

QString BrokerChannel::topic(const char *kind, const QString &client) const {
    return QStringLiteral("radiodemo/air/%1/%2/%3")
        .arg(m_options.channel, QLatin1String(kind), client);
}

void BrokerChannel::join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) {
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
    m_clientId = QStringLiteral("radiodemo-%1-%2-%3")
                     .arg(QHostInfo::localHostName())
                     .arg(QCoreApplication::applicationPid())
                     .arg(clientCount.fetch_add(1));

    // Kept over a short break: the broker holds what comes for the module meanwhile.
    m_mosquitto = mosquitto_new(m_clientId.toUtf8().constData(), false, this);
    if (!m_mosquitto)
        return settle(QStringLiteral("无法建立 MQTT 客户端"));
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_threaded_set(m_mosquitto, true);
    // How many bursts the broker sends before it waits for their acknowledgement: at the
    // library's 20, a module hearing a dozen others flooding waits on the round trip.
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_RECEIVE_MAXIMUM, kReceiveMaximum);
    mosquitto_connect_v5_callback_set(m_mosquitto, &BrokerChannel::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosquitto, &BrokerChannel::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosquitto, &BrokerChannel::onMessage);
    // Its identity goes with it, however it goes.
    const QByteArray member = topic("member", m_clientId).toUtf8();
    mosquitto_will_set_v5(m_mosquitto, member.constData(), 0, nullptr, 1, true, nullptr);

    QString password = m_options.password;
    if (!m_options.passwordFile.isEmpty()) {
        QFile file(m_options.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return settle(QStringLiteral("读不到密码文件 %1：%2")
                              .arg(m_options.passwordFile, file.errorString()));
        password = QString::fromUtf8(file.readLine()).trimmed();
    }
    if (!m_options.user.isEmpty())
        mosquitto_username_pw_set(m_mosquitto, m_options.user.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.toUtf8().constData());
    if (m_options.tls) {
        // Without a CA of its own, the system's: OpenSSL's store and Debian's folder of them.
        const QByteArray caFile = QFile::encodeName(m_options.caFile);
        if (caFile.isEmpty())
            mosquitto_int_option(m_mosquitto, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(
            m_mosquitto, caFile.isEmpty() ? nullptr : caFile.constData(),
            caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return settle(QStringLiteral("cafile %1 不能用：%2")
                              .arg(m_options.caFile, QString::fromUtf8(mosquitto_strerror(rc))));
    }
    m_connectWait.start(kConnectWaitMs);
    m_thread = std::thread([this] { run(); });
}

void BrokerChannel::leave() {
    m_connectWait.stop();
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_stopMutex);
            m_stop = true;
        }
        m_stopWake.notify_all();
        m_thread.join();
    }
    if (m_mosquitto) {
        mosquitto_destroy(m_mosquitto);
        m_mosquitto = nullptr;
    }
    m_connected = false;
}

// Connects, runs the connection until it breaks, and again after a wait that doubles each time.
void BrokerChannel::run() {
    const QByteArray host = m_options.brokerHost.toUtf8();
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiryS);
    // The broker sends nothing larger: a message another client made too large never comes.
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
    int waitMs = kFirstRetryMs;
    auto stopped = [this](int ms) {
        std::unique_lock lock(m_stopMutex);
        return m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    };
    bool up = false;
    while (!stopped(0)) {
        int rc = mosquitto_connect_bind_v5(m_mosquitto, host.constData(), m_options.port(),
                                           kKeepAliveS, nullptr, properties);
        const int error = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            up = true;
            while (!stopped(0) &&
                   (rc = mosquitto_loop(m_mosquitto, kLoopWaitMs, 1)) == MOSQ_ERR_SUCCESS) {
            }
            if (stopped(0))
                break;
            up = false;
            if (m_accepted.exchange(false))
                waitMs = kFirstRetryMs; // it worked: a break is tried again soon
        }
        const QString why = connectError(rc, error, m_options.brokerHost);
        handOver([this, why] { disconnected(why); });
        if (stopped(waitMs))
            break;
        waitMs = std::min(waitMs * 2, kLastRetryMs);
    }
    if (up) {
        // The broker forgets the session, and tells the others the module's identity is free.
        mosquitto_property *last = nullptr;
        mosquitto_property_add_int32(&last, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 0);
        mosquitto_disconnect_v5(m_mosquitto, MQTT_RC_DISCONNECT_WITH_WILL_MSG, last);
        mosquitto_property_free_all(&last);
        for (int flush = 0; flush < 5 && mosquitto_loop(m_mosquitto, 20, 1) == MOSQ_ERR_SUCCESS;
             ++flush) {
        }
    }
    mosquitto_property_free_all(&properties);
}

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

void BrokerChannel::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    if (rc == 0)
        channel->m_accepted = true;
    channel->handOver([channel, rc] { channel->connected(rc); });
}

void BrokerChannel::onDisconnect(mosquitto *, void *, int, const mosquitto_property *) {
    // run() hands over the break, with its reason, once mosquitto_loop() has returned.
}

void BrokerChannel::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                              const mosquitto_property *) {
    auto *channel = static_cast<BrokerChannel *>(self);
    const qint64 bytes = message->payloadlen;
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
    QByteArray topic(message->topic);
    QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    channel->handOver([channel, topic = std::move(topic),
                       payload = std::move(payload)] { channel->received(topic, payload); },
                      bytes);
}

void BrokerChannel::connected(int reason) {
    if (!m_mosquitto)
        return;
    if (reason != 0)
        return settle(QStringLiteral("MQTT 服务器 %1:%2 拒绝连接：%3")
                          .arg(m_options.brokerHost)
                          .arg(m_options.port())
                          .arg(refusal(reason, !m_options.user.isEmpty())));
    m_connected = true;
    m_claims.clear();
    m_synced = false;
    const QByteArray all = QStringLiteral("radiodemo/air/%1/#").arg(m_options.channel).toUtf8();
    mosquitto_subscribe_v5(m_mosquitto, nullptr, all.constData(), 1, 0, nullptr);
    // Comes back after the retained identities of the others.
    const QByteArray sync = topic("sync", m_clientId).toUtf8();
    mosquitto_publish_v5(m_mosquitto, nullptr, sync.constData(), 0, nullptr, 1, false, nullptr);
    if (m_addresses)
        publishClaim(); // the broker may have been restarted since
}

void BrokerChannel::disconnected(const QString &why) {
    if (!m_mosquitto)
        return;
    m_connected = false;
    settle(QStringLiteral("与 MQTT 服务器 %1:%2 的连接：%3，正在重连")
               .arg(m_options.brokerHost)
               .arg(m_options.port())
               .arg(why));
}

void BrokerChannel::settle(const QString &why) {
    m_connectWait.stop();
    if (!m_addresses) {
        m_claimed.reset();
        m_addresses = addressbook::choose(m_wantIdentity, m_wantDestination, {});
        emit joined(*m_addresses);
    }
    emit lost(why);
}

void BrokerChannel::received(const QByteArray &topicBytes, const QByteArray &payload) {
    const QString prefix = QStringLiteral("radiodemo/air/%1/").arg(m_options.channel);
    const QString topicText = QString::fromUtf8(topicBytes);
    if (!topicText.startsWith(prefix))
        return;
    const QStringList parts = topicText.mid(prefix.size()).split(u'/');
    if (parts.size() != 2)
        return;
    const QString &kind = parts[0];
    const QString &client = parts[1];
    if (client.size() > kMaxClientBytes) {
        emit refused(QStringLiteral("客户端名长于 %1 个字符").arg(kMaxClientBytes));
        return;
    }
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
    const qint64 order = ++m_claimCount;
    if (client != m_clientId) {
        if (ok && payload.size() == 4) {
            if (m_claims.size() < kMaxClaims || m_claims.contains(client))
                m_claims[client] = {identity, order};
        } else {
            m_claims.remove(client);
            emit peerLeft(client, true); // its will, or its own leaving
        }
        return;
    }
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

void BrokerChannel::chooseIdentity() {
    std::set<uint16_t> taken;
    for (const Claim &other : std::as_const(m_claims))
        taken.insert(other.identity);
    m_claimed = addressbook::choose(m_wantIdentity, m_wantDestination, taken).identity;
    publishClaim();
}

void BrokerChannel::publishClaim() {
    const uint16_t identity = m_addresses ? m_addresses->identity : m_claimed.value_or(0);
    const QByteArray hex = QByteArray::number(identity, 16).rightJustified(4, '0').toUpper();
    const QByteArray member = topic("member", m_clientId).toUtf8();
    mosquitto_publish_v5(m_mosquitto, nullptr, member.constData(), int(hex.size()), hex.constData(),
                         1, true, nullptr);
}

void BrokerChannel::send(const AirMessage &burst) {
    if (!m_connected || !m_mosquitto)
        return;
    const QByteArray bytes = encodeAirMessage(burst);
    const QByteArray where = topic("burst", m_clientId).toUtf8();
    mosquitto_publish_v5(m_mosquitto, nullptr, where.constData(), int(bytes.size()),
                         bytes.constData(), 1, false, nullptr);
}
