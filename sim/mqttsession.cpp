/*
 * Keeps one MQTT client connected from a blocking loop on the calling thread: connect, pump the
 * network, report the break, wait, connect again. The hooks are its only link to the rest: the
 * client's callbacks leave their findings in two atomics, which the loop reads and clears after a
 * break, and `stopped` is both the test for the end and the wait between tries. The client stays
 * the caller's; only the property lists are freed here.
 */
#include "sim/mqttsession.h"

#include "sim/mqttreasons.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace {

constexpr int kFirstRetryMs = 500;
constexpr int kLastRetryMs = 30'000;

} // namespace

namespace mqttsession {

// Trimming drops the line end and also blanks at either end of the password. An empty file gives
// an empty password and no problem.
PasswordFile readPasswordFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{},
                QStringLiteral("读不到密码文件 %1：%2")
                    .arg(path, !file.exists()                  ? QStringLiteral("文件不存在")
                               : !QFileInfo(file).isReadable() ? QStringLiteral("没有读取的权限")
                                                               : QStringLiteral("打不开"))};
    return {QString::fromUtf8(file.readLine()).trimmed(), {}};
}

void run(mosquitto *client, const QString &host, int port, const Settings &settings,
         const Hooks &hooks) {
    const QByteArray hostName = host.toUtf8();
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 settings.sessionExpiryS);
    // A message another client made too large never comes.
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 settings.maxPacketBytes);
    int waitMs = kFirstRetryMs;
    bool up = false;
    while (!hooks.stopped(0)) {
        // A value left by an earlier call would otherwise be reported as the cause of this
        // failure.
        errno = 0;
        *hooks.disconnectReason = 0;
        int rc = mosquitto_connect_bind_v5(client, hostName.constData(), port, settings.keepAliveS,
                                           nullptr, properties);
        int error = errno; // of the call that failed, read before anything else sets it
        if (rc == MOSQ_ERR_SUCCESS) {
            // Says that the connection was opened, not that the broker accepted the client;
            // `accepted` tells that.
            up = true;
            do {
                errno = 0;
                rc = mosquitto_loop(client, settings.loopWaitMs, 1);
                error = errno;
            } while (!hooks.stopped(0) && rc == MOSQ_ERR_SUCCESS);
            if (hooks.stopped(0))
                break;
            // The connection is gone, so the farewell after the loop must be skipped if the
            // session ends during the wait.
            up = false;
            if (hooks.accepted->exchange(false))
                waitMs = kFirstRetryMs; // it worked: a break is tried again soon
        }
        QString why = rc == MOSQ_ERR_EAI ? QStringLiteral("找不到主机 %1").arg(host)
                                         : mqttreasons::libraryError(rc, error);
        // Values from 0x80 are the broker's v5 failure codes. Of the lower ones only the keepalive
        // timeout replaces the reason found above.
        if (const int said = hooks.disconnectReason->exchange(0); said >= 0x80)
            why = QStringLiteral("服务器断开了连接：%1").arg(mqttreasons::reason(said));
        else if (said == MOSQ_ERR_KEEPALIVE)
            why = mqttreasons::libraryError(said, 0);
        if (!hooks.broke(why) || hooks.stopped(waitMs))
            break;
        // The waits run 500, 1000, 2000 ... 16000, then 30000 ms, since 32000 is capped.
        waitMs = std::min(waitMs * 2, kLastRetryMs);
    }
    if (up) {
        // The broker forgets the session.
        mosquitto_property *last = nullptr;
        mosquitto_property_add_int32(&last, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 0);
        mosquitto_disconnect_v5(client, hooks.leavingReason(), last);
        mosquitto_property_free_all(&last);
        // mosquitto_loop gets up to five turns of at most 20 ms waiting each to send the
        // DISCONNECT out.
        for (int flush = 0; flush < 5 && mosquitto_loop(client, 20, 1) == MOSQ_ERR_SUCCESS;
             ++flush) {
        }
    }
    // Every connect in the loop uses this list again, so it can be freed only here.
    mosquitto_property_free_all(&properties);
}

} // namespace mqttsession
