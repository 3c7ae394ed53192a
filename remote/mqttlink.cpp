/*
 * Wraps one libmosquitto client and the thread that runs it. start() applies the password and TLS
 * settings, then starts the thread, which stays in mqttsession::run() and reaches back through
 * hooks. The library calls the static functions with the MqttLink as `self`, and they pass events
 * on to the owner's callbacks. stop() sets a flag under m_stopMutex, wakes the thread and joins
 * it; the client is destroyed after that.
 */
#include "remote/mqttlink.h"

#include "sim/mqttreasons.h"
#include "sim/mqttsession.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <mqtt_protocol.h>
#include <utility>

namespace {

constexpr int kLoopWaitMs = 50; // how soon the connection's thread sees that it should end

// The library's global start is not thread-safe, and links may be built on different threads.
std::once_flag libraryStarted;

} // namespace

// The owner must set up, down and message, which are called without a check; acknowledged may stay
// empty.
MqttLink::MqttLink(AirOptions broker, QString clientId, Callbacks callbacks)
    : m_broker(std::move(broker)), m_clientId(std::move(clientId)),
      m_callbacks(std::move(callbacks)) {
    std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
    // Kept over a short break: the broker holds what comes meanwhile.
    m_mosquitto = mosquitto_new(m_clientId.toUtf8().constData(), false, this);
    // The link stays usable as an object without a client: setWill() does nothing, publish() gives
    // 0 and start() tells the problem.
    if (!m_mosquitto)
        return;
    mosquitto_int_option(m_mosquitto, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The loop runs on a thread the library did not start, while publish() is called from others,
    // so it has to be told to lock.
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
    // Does nothing if stop() was called before. The thread uses the client, so it must have ended
    // before the client is destroyed.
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

// What fails here is returned before a thread exists, so `down` is not called for it.
std::optional<QString> MqttLink::start() {
    if (!m_mosquitto)
        return QStringLiteral("无法建立 MQTT 客户端");
    QString password = m_broker.password;
    // A password file takes precedence over a password given directly. Without a user neither is
    // sent.
    if (!m_broker.passwordFile.isEmpty()) {
        const mqttsession::PasswordFile read = mqttsession::readPasswordFile(m_broker.passwordFile);
        if (!read.problem.isEmpty())
            return read.problem;
        password = read.password;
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
        // The library needs a CA file or a directory; with no file named, the system's
        // certificates serve.
        if (caFile.isEmpty())
            mosquitto_int_option(m_mosquitto, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(
            m_mosquitto, caFile.isEmpty() ? nullptr : caFile.constData(),
            caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("cafile %1 不能用：%2")
                .arg(m_broker.caFile, mqttreasons::libraryError(rc, errno));
    }
    // Cleared so that a link can start again after stop(). An earlier thread must have been
    // joined: assigning over a joinable std::thread terminates the program.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return std::nullopt;
}

// Must not be called from a callback, where the thread would join itself. A second call returns at
// once, and its withWill is ignored.
void MqttLink::stop(bool withWill) {
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex so that stopped() cannot miss the wake between its check and its
        // sleep.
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
    // True as soon as an end is asked for, false after waitMs, so a long wait between attempts is
    // cut short.
    return m_stopWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_stop; });
}

// The connection's thread.
void MqttLink::run() {
    mqttsession::Hooks hooks;
    hooks.stopped = [this](int ms) { return stopped(ms); };
    hooks.accepted = &m_accepted;
    hooks.disconnectReason = &m_disconnectReason;
    // Taking m_refusal out empties it, so a later break is not told with an old refusal.
    hooks.broke = [this](const QString &why) {
        // A refusal is told with the broker's reason rather than the loop's end.
        m_callbacks.down(m_refusal.isEmpty() ? why : std::exchange(m_refusal, QString()));
        return m_retry;
    };
    // The will goes out only when asked for.
    hooks.leavingReason = [this] {
        return int(m_withWill ? MQTT_RC_DISCONNECT_WITH_WILL_MSG : MQTT_RC_NORMAL_DISCONNECTION);
    };
    mqttsession::run(m_mosquitto, m_broker.brokerHost, m_broker.port(),
                     {kKeepAliveS, kSessionExpiryS, kMaxPacketBytes, kLoopWaitMs}, hooks);
}

void MqttLink::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *) {
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        // The loop ends on the refusal, which run() tells with the broker's reason.
        link->m_refusal =
            QStringLiteral("%1 拒绝连接：%2")
                .arg(link->where(), mqttreasons::refusal(rc, !link->m_broker.user.isEmpty()));
        return;
    }
    // Subscriptions are asked for before up() is called, so what the owner publishes on hearing it
    // follows them to the broker. The sync messages rely on this order.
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
    // Topic and payload are copied because the library frees the message when this returns.
    auto *link = static_cast<MqttLink *>(self);
    link->m_callbacks.message(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttLink::onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *) {
    auto *link = static_cast<MqttLink *>(self);
    // In MQTT 5 reason codes from 0x80 up are failures; 0x10, no matching subscribers, still means
    // the broker took the message.
    if (reason < 0x80 && link->m_callbacks.acknowledged)
        link->m_callbacks.acknowledged(mid);
}
