#include "remote/mqttlink.h"

#include "sim/mqttreasons.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mqtt_protocol.h>
#include <utility>

namespace {

constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 30'000;
constexpr int kLoopWaitMs = 50; // how soon the connection's thread sees that it should end

std::once_flag libraryStarted;

QString refusal(int reason, bool userGiven) {
    switch (reason) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
        return userGiven ? QStringLiteral("用户名或密码错误，或该用户无权连接")
                         : QStringLiteral("服务器要求用户名和密码（选项 user=、password= 或 "
                                          "passwordfile=）");
    default:
        return mqttreasons::reason(reason);
    }
}

} // namespace

MqttLink::MqttLink(AirOptions broker, QString clientId, Callbacks callbacks)
    : m_broker(std::move(broker)), m_clientId(std::move(clientId)),
      m_callbacks(std::move(callbacks)) {
    std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
    // Kept over a short break: the broker holds what comes meanwhile.
    m_mosquitto = mosquitto_new(m_clientId.toUtf8().constData(), false, this);
    if (!m_mosquitto)
        return;
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_threaded_set(m_mosquitto, true);
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_RECEIVE_MAXIMUM, 1000);
    // A command and its reply are a few bytes each: Nagle's wait for more, against the peer's
    // delayed acknowledgement, would add tens of milliseconds to each.
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_mosquitto, &MqttLink::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosquitto, &MqttLink::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosquitto, &MqttLink::onMessage);
    mosquitto_publish_v5_callback_set(m_mosquitto, &MqttLink::onPublish);
}

MqttLink::~MqttLink() {
    stop(m_withWill);
    if (m_mosquitto)
        mosquitto_destroy(m_mosquitto);
}

QString MqttLink::where() const {
    return QStringLiteral("MQTT 服务器 %1:%2").arg(m_broker.brokerHost).arg(m_broker.port());
}

void MqttLink::setWill(const QString &topic, const QByteArray &payload, bool retained) {
    if (m_mosquitto)
        mosquitto_will_set_v5(m_mosquitto, topic.toUtf8().constData(), int(payload.size()),
                              payload.constData(), 1, retained, nullptr);
}

std::optional<QString> MqttLink::start() {
    if (!m_mosquitto)
        return QStringLiteral("无法建立 MQTT 客户端");
    QString password = m_broker.password;
    if (!m_broker.passwordFile.isEmpty()) {
        QFile file(m_broker.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("读不到密码文件 %1：%2")
                .arg(m_broker.passwordFile, !file.exists() ? QStringLiteral("文件不存在")
                                            : !QFileInfo(file).isReadable()
                                                ? QStringLiteral("没有读取的权限")
                                                : QStringLiteral("打不开"));
        password = QString::fromUtf8(file.readLine()).trimmed();
    }
    if (!m_broker.user.isEmpty())
        mosquitto_username_pw_set(m_mosquitto, m_broker.user.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.toUtf8().constData());
    if (m_broker.tls) {
        if (!m_broker.caFile.isEmpty()) {
            const QFileInfo ca(m_broker.caFile);
            if (!ca.exists())
                return QStringLiteral("cafile %1 不存在").arg(m_broker.caFile);
            if (!ca.isFile() || !ca.isReadable())
                return QStringLiteral("cafile %1 不是可读的文件").arg(m_broker.caFile);
        }
        const QByteArray caFile = QFile::encodeName(m_broker.caFile);
        if (caFile.isEmpty())
            mosquitto_int_option(m_mosquitto, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(
            m_mosquitto, caFile.isEmpty() ? nullptr : caFile.constData(),
            caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("cafile %1 不能用：%2")
                .arg(m_broker.caFile, mqttreasons::libraryError(rc, errno));
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return std::nullopt;
}

void MqttLink::stop(bool withWill) {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
        m_withWill = withWill;
    }
    m_stopWake.notify_all();
    m_thread.join();
}

int MqttLink::publish(const QString &topic, const QByteArray &payload, bool retained) {
    int mid = 0;
    if (!m_mosquitto ||
        mosquitto_publish_v5(m_mosquitto, &mid, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retained, nullptr) != MOSQ_ERR_SUCCESS)
        return 0;
    return mid;
}

bool MqttLink::stopped(int waitMs) {
    std::unique_lock lock(m_stopMutex);
    return m_stopWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_stop; });
}

// Connects, runs the connection until it breaks, and (retrying) again after a wait that doubles.
void MqttLink::run() {
    const QByteArray host = m_broker.brokerHost.toUtf8();
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiryS);
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
    int waitMs = kFirstRetryMs;
    bool up = false;
    while (!stopped(0)) {
        errno = 0;
        m_disconnectReason = 0;
        int rc = mosquitto_connect_bind_v5(m_mosquitto, host.constData(), m_broker.port(),
                                           kKeepAliveS, nullptr, properties);
        int error = errno; // of the call that failed, read before anything else sets it
        if (rc == MOSQ_ERR_SUCCESS) {
            up = true;
            do {
                errno = 0;
                rc = mosquitto_loop(m_mosquitto, kLoopWaitMs, 1);
                error = errno;
            } while (!stopped(0) && rc == MOSQ_ERR_SUCCESS);
            if (stopped(0))
                break;
            up = false;
            if (m_accepted.exchange(false))
                waitMs = kFirstRetryMs;
        }
        QString why = rc == MOSQ_ERR_EAI ? QStringLiteral("找不到主机 %1").arg(m_broker.brokerHost)
                                         : mqttreasons::libraryError(rc, error);
        if (const int said = m_disconnectReason.exchange(0); said >= 0x80)
            why = QStringLiteral("服务器断开了连接：%1").arg(mqttreasons::reason(said));
        else if (said == MOSQ_ERR_KEEPALIVE)
            why = mqttreasons::libraryError(said, 0);
        if (!m_refusal.isEmpty())
            why = std::exchange(m_refusal, QString());
        m_callbacks.down(why);
        if (!m_retry || stopped(waitMs))
            break;
        waitMs = std::min(waitMs * 2, kLastRetryMs);
    }
    if (up) {
        // The broker forgets the session; the will goes out only when asked for.
        mosquitto_property *last = nullptr;
        mosquitto_property_add_int32(&last, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 0);
        mosquitto_disconnect_v5(
            m_mosquitto,
            m_withWill ? MQTT_RC_DISCONNECT_WITH_WILL_MSG : MQTT_RC_NORMAL_DISCONNECTION, last);
        mosquitto_property_free_all(&last);
        for (int flush = 0; flush < 5 && mosquitto_loop(m_mosquitto, 20, 1) == MOSQ_ERR_SUCCESS;
             ++flush) {
        }
    }
    mosquitto_property_free_all(&properties);
}

void MqttLink::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *) {
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        // The loop ends on the refusal, which run() tells with the broker's reason.
        link->m_refusal = QStringLiteral("%1 拒绝连接：%2")
                              .arg(link->where(), refusal(rc, !link->m_broker.user.isEmpty()));
        return;
    }
    link->m_accepted = true;
    for (const QString &filter : std::as_const(link->m_subscriptions))
        mosquitto_subscribe_v5(link->m_mosquitto, nullptr, filter.toUtf8().constData(), 1, 0,
                               nullptr);
    link->m_callbacks.up();
}

void MqttLink::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *) {
    static_cast<MqttLink *>(self)->m_disconnectReason = rc;
}

void MqttLink::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                         const mosquitto_property *) {
    auto *link = static_cast<MqttLink *>(self);
    link->m_callbacks.message(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttLink::onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *) {
    auto *link = static_cast<MqttLink *>(self);
    if (reason < 0x80 && link->m_callbacks.acknowledged)
        link->m_callbacks.acknowledged(mid);
}
