/*
 * Reads the text of a remote port's address and builds the topics that tools and agents meet on.
 * The name is checked here first, then readAirOptions() reads the whole text, and options that do
 * not concern the broker are refused.
 */
#include "remote/remoteaddress.h"

#include <QRegularExpression>

std::variant<RemoteAddress, QString> readRemoteAddress(const QString &text) {
    // Without a '?' the index is -1 and left() gives the whole text. An '@' that stands only in
    // the options, as in "host?user=a@b", does not count.
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (!text.left(question).contains(QLatin1Char('@')))
        return QStringLiteral("远程串口应写成 remote:名称@MQTT服务器[:端口][?选项]，不是“%1”")
            .arg(text);
    // The name becomes one topic level, so '/', '+' and '#' must stay out.
    static const QRegularExpression agentName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString name = text.left(text.indexOf(QLatin1Char('@')));
    if (!agentName.match(name).hasMatch())
        return QStringLiteral("代理名“%1”只能由 1 到 64 个字母、数字、'-' 和 '_' 组成").arg(name);
    const auto read = readAirOptions(text);
    if (const QString *problem = std::get_if<QString>(&read))
        return *problem;
    const auto &options = std::get<AirOptions>(read);
    // Whatever a simulated channel adds (addresses, faults) means nothing for a device.
    AirOptions brokerOnly;
    // A field not copied here makes the comparison below fail once it differs from its default, so
    // a new broker option has to be added to this list.
    brokerOnly.channel = options.channel;
    brokerOnly.brokerHost = options.brokerHost;
    brokerOnly.brokerPort = options.brokerPort;
    brokerOnly.user = options.user;
    brokerOnly.password = options.password;
    brokerOnly.passwordFile = options.passwordFile;
    brokerOnly.tls = options.tls;
    brokerOnly.caFile = options.caFile;
    if (!(options == brokerOnly))
        return QStringLiteral(
            "远程串口只带 MQTT 服务器的选项（user、password、passwordfile、"
            "tls、cafile），不带模拟信道的选项（id、dest、loss、delay、seed 等）");
    return RemoteAddress{options.channel, options};
}

namespace remotetopics {

QString presence(const QString &name) {
    return QStringLiteral("radiodemo/port/%1/presence").arg(name);
}
// The '+' stands for exactly one level.
QString allPresences() {
    return QStringLiteral("radiodemo/port/+/presence");
}
QString toAgent(const QString &name, const QString &client) {
    return QStringLiteral("radiodemo/port/%1/tool/%2").arg(name, client);
}
QString toTool(const QString &name, const QString &client) {
    return QStringLiteral("radiodemo/port/%1/agent/%2").arg(name, client);
}
QString sync(const QString &client) {
    return QStringLiteral("radiodemo/portsync/%1").arg(client);
}

} // namespace remotetopics
