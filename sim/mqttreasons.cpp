/*
 * Turns failure codes into sentences for the user by plain switches that keep no state. There are
 * three separate number spaces, MQTT reason codes, libmosquitto results and errno values, and the
 * same number means something different in each, so the caller has to pick the function by where
 * the code came from. The functions lean on each other: a library result that only says "see
 * errno" goes on to the errno table, and a refused connection falls back on the general reason
 * codes. A code without a text of its own is shown as a number, so it can still be looked up.
 */
#include "sim/mqttreasons.h"

#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace mqttreasons {

// The 3.1.1 codes 1 to 5 and the v5 failure codes, which begin at 0x80, do not overlap, so one
// switch serves both. Pass failures only: in a v5 SUBACK 1 and 2 are granted QoS levels, and here
// they would read as a version or client identifier error.
QString reason(int code) {
    switch (code) {
    case 1: // MQTT 3.1.1 CONNACK: unacceptable protocol version
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        return QStringLiteral("服务器不支持本模块用的 MQTT 版本");
    case 2: // 3.1.1: identifier rejected
    case MQTT_RC_CLIENTID_NOT_VALID:
        return QStringLiteral("服务器不接受本模块的客户端标识");
    case 3: // 3.1.1: server unavailable
    case MQTT_RC_SERVER_UNAVAILABLE:
        return QStringLiteral("服务器暂时不可用");
    case 4: // 3.1.1: bad user name or password
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        return QStringLiteral("用户名或密码错误");
    case 5: // 3.1.1: not authorised
    case MQTT_RC_NOT_AUTHORIZED:
        return QStringLiteral("未获授权");
    case MQTT_RC_UNSPECIFIED:
        return QStringLiteral("服务器没有说明的错误");
    case MQTT_RC_MALFORMED_PACKET:
        return QStringLiteral("服务器收到格式错误的报文");
    case MQTT_RC_PROTOCOL_ERROR:
        return QStringLiteral("协议错误");
    case MQTT_RC_IMPLEMENTATION_SPECIFIC:
        return QStringLiteral("服务器按自身规则拒绝");
    case MQTT_RC_SERVER_BUSY:
        return QStringLiteral("服务器忙");
    case MQTT_RC_BANNED:
        return QStringLiteral("本客户端被服务器禁止");
    case MQTT_RC_SERVER_SHUTTING_DOWN:
        return QStringLiteral("服务器正在关闭");
    case MQTT_RC_BAD_AUTHENTICATION_METHOD:
        return QStringLiteral("服务器不支持该认证方式");
    case MQTT_RC_KEEP_ALIVE_TIMEOUT:
        return QStringLiteral("服务器没有按时收到本模块的心跳");
    case MQTT_RC_SESSION_TAKEN_OVER:
        return QStringLiteral("另一个连接用同一客户端标识接管了会话");
    case MQTT_RC_TOPIC_FILTER_INVALID:
        return QStringLiteral("订阅的主题无效");
    case MQTT_RC_TOPIC_NAME_INVALID:
        return QStringLiteral("发布的主题无效");
    case MQTT_RC_RECEIVE_MAXIMUM_EXCEEDED:
        return QStringLiteral("未确认的消息超过服务器的上限");
    case MQTT_RC_PACKET_TOO_LARGE:
        return QStringLiteral("报文超过服务器允许的大小");
    case MQTT_RC_MESSAGE_RATE_TOO_HIGH:
        return QStringLiteral("发送速率超过服务器的限制");
    case MQTT_RC_QUOTA_EXCEEDED:
        return QStringLiteral("超过服务器的配额");
    case MQTT_RC_ADMINISTRATIVE_ACTION:
        return QStringLiteral("服务器管理员断开了连接");
    case MQTT_RC_RETAIN_NOT_SUPPORTED:
        return QStringLiteral("服务器不支持保留消息");
    // The text names QoS 1 outright, so it has to change if the client comes to use another level.
    case MQTT_RC_QOS_NOT_SUPPORTED:
        return QStringLiteral("服务器不支持 QoS 1");
    case MQTT_RC_USE_ANOTHER_SERVER:
    case MQTT_RC_SERVER_MOVED:
        return QStringLiteral("服务器要求改用另一台服务器");
    case MQTT_RC_WILDCARD_SUBS_NOT_SUPPORTED:
        return QStringLiteral("服务器不支持通配符订阅");
    case MQTT_RC_CONNECTION_RATE_EXCEEDED:
        return QStringLiteral("连接过于频繁");
    case MQTT_RC_MAXIMUM_CONNECT_TIME:
        return QStringLiteral("超过服务器允许的连接时长");
    default:
        // At least two hex digits, padded with a zero: 158 is shown as 0x9e, 0 as 0x00.
        return QStringLiteral("服务器的原因码 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
}

QString systemError(int error) {
    switch (error) {
    // A failed call that left errno at 0 is read as the peer closing the connection. That holds
    // only if errno was cleared before the call, as mqttsession::run does.
    case 0:
        return QStringLiteral("对方关闭了连接");
    case ECONNREFUSED:
        return QStringLiteral("服务器拒绝连接（该端口没有服务在听）");
    case ECONNRESET:
        return QStringLiteral("连接被对方重置");
    case EPIPE:
        return QStringLiteral("连接已被对方关闭");
    case ETIMEDOUT:
        return QStringLiteral("连接超时，服务器没有回应");
    case EHOSTUNREACH:
        return QStringLiteral("到服务器的主机不可达");
    case ENETUNREACH:
        return QStringLiteral("到服务器的网络不可达");
    case ENETDOWN:
        return QStringLiteral("网络已断开");
    case EADDRNOTAVAIL:
        return QStringLiteral("本机没有可用的地址");
    case EACCES:
    case EPERM:
        return QStringLiteral("本机不允许这个连接（防火墙或权限）");
    default:
        // The number goes in first and the system's text last, so a percent sign in that text
        // cannot be taken for a placeholder. The text comes in the locale's encoding, hence
        // fromLocal8Bit.
        return QStringLiteral("系统错误 %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// `error` is looked at only for MOSQ_ERR_ERRNO; with any other result it may be 0, as
// mqttsession::run passes it for a keepalive timeout.
QString libraryError(int rc, int error) {
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return systemError(error);
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("对方关闭了连接");
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("没有连接");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("服务器在心跳时限内没有回应");
    // The host's name is not known here. mqttsession::run catches MOSQ_ERR_EAI itself in order to
    // name it.
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("找不到服务器的主机名");
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("TLS 握手失败：服务器的证书不被信任（cafile），或与主机名不符");
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
        return QStringLiteral("服务器的回应不合 MQTT 协议");
    case MOSQ_ERR_NOMEM:
        return QStringLiteral("内存不足");
    case MOSQ_ERR_INVAL:
        return QStringLiteral("连接参数无效（主机、端口或选项）");
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_OVERSIZE_PACKET:
        return QStringLiteral("报文超过允许的大小");
    case MOSQ_ERR_NOT_SUPPORTED:
        return QStringLiteral("本机的 MQTT 库不支持这项功能");
    case MOSQ_ERR_AUTH:
        return QStringLiteral("认证失败");
    case MOSQ_ERR_ACL_DENIED:
        return QStringLiteral("未获授权");
    case MOSQ_ERR_PROXY:
        return QStringLiteral("代理出错");
    case MOSQ_ERR_TIMEOUT:
        return QStringLiteral("等待超时");
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
        return QStringLiteral("服务器不支持 QoS 1");
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
        return QStringLiteral("服务器不支持保留消息");
    default:
        return QStringLiteral("MQTT 库错误 %1").arg(rc);
    }
}

// Only the credential codes depend on `userGiven`: refusal(5, false) tells the user which options
// to set, refusal(5, true) names both possible causes, and reason(5) would say no more than "not
// authorised".
QString refusal(int code, bool userGiven) {
    switch (code) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case 4: // MQTT 3.1.1: bad user name or password
    case 5: // MQTT 3.1.1: not authorised
        return userGiven ? QStringLiteral("用户名或密码错误，或该用户无权连接")
                         : QStringLiteral("服务器要求用户名和密码（选项 user=、password= 或 "
                                          "passwordfile=）");
    default:
        return reason(code);
    }
}

} // namespace mqttreasons
