// radiodemo-agent: lends a serial device to one radiodemo tool at a time through an MQTT broker.

#include "agent/portagent.h"
#include "agent/stopsignals.h"
#include "remote/remoteaddress.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

void say(const QString &line) {
    std::fprintf(stderr, "radiodemo-agent: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("把本机的串口设备经 MQTT 服务器借给 radiodemo"));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"), QStringLiteral("串口设备"),
                                    QStringLiteral("PATH"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("代理名（字母、数字、- 和 _）"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption broker(
        QStringLiteral("broker"),
        QStringLiteral("MQTT 服务器：HOST[:PORT][?user=…&passwordfile=…&tls=1&cafile=…]"),
        QStringLiteral("BROKER"));
    parser.addOptions({device, name, broker});
    parser.process(app);
    if (!parser.isSet(device) || !parser.isSet(name) || !parser.isSet(broker)) {
        say(QStringLiteral("需要 --device、--name 和 --broker"));
        return 2;
    }
    // Name and broker are joined into one string, so one reader checks both: `--name lab --broker
    // host:1883` is read as `lab@host:1883`. A string in the result is the problem to print, and
    // it ends the program with 2, as a missing option does.
    const auto address =
        readRemoteAddress(parser.value(name) + QLatin1Char('@') + parser.value(broker));
    if (const QString *problem = std::get_if<QString>(&address)) {
        say(*problem);
        return 2;
    }
    PortAgent agent(parser.value(device), std::get<RemoteAddress>(address));
    QObject::connect(&agent, &PortAgent::logLine, &say);
    // Declared after the agent and so destroyed before it, which keeps the captured reference
    // valid. The agent is stopped before the event loop is told to quit, so the tool holding the
    // device hears of the close.
    const StopSignals stopSignals([&agent](int signal) {
        say(QStringLiteral("收到信号 %1，关闭串口后退出").arg(signal));
        agent.stop();
        QCoreApplication::quit();
    });
    // Status 1 tells a failed start from a wrong command line, which gives 2. What the link
    // reports is queued, and so waits for exec() below.
    if (const std::optional<QString> problem = agent.start()) {
        say(*problem);
        return 1;
    }
    return QCoreApplication::exec();
}
