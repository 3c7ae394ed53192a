// Another program on a simulated channel, for bench/airhostile.py: it sends what a module never
// would, as the hostile member of a lab might.
//   usage: radiodemo_airforger large-signals CHANNEL        4 bursts of 60 MB on the session bus
//          radiodemo_airforger large-messages CHANNEL PORT  5 bursts of 50 MB through the broker
//          radiodemo_airforger many-names CHANNEL PORT      100 000 bursts, each on the topic of
//                                                           a client name of its own (160 chars)
// It ends once the engine has taken what it sent.

#include "sim/airmessage.h"
#include "sim/sessionbuschannel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <cstdio>
#include <mosquitto.h>

namespace {

AirMessage burst(qint64 sentUs, QByteArray payload) {
    AirMessage message;
    message.identity = 0x0C0C;
    message.destination = 0xFFFF;
    message.frequency = QByteArray::fromHex("433000");
    message.baud = 115200;
    message.sentUs = sentUs;
    message.payload = std::move(payload);
    return message;
}

int largeSignals(const QString &channel) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 1;
    for (int i = 0; i < 4; ++i) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(SessionBusChannel::kPath), QLatin1String(SessionBusChannel::kInterface),
            QStringLiteral("Burst"));
        const AirMessage large = burst(1 + i, QByteArray(60'000'000, 'L'));
        signal << channel << QVariant::fromValue(quint16(large.identity))
               << QVariant::fromValue(quint16(large.destination)) << large.frequency
               << quint32(large.baud) << qint64(large.sentUs) << quint32(large.delayMs)
               << large.payload;
        bus.send(signal);
    }
    // Answered once the daemon has read all that came before.
    bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return 0;
}

int throughBroker(bool large, const QString &channel, int port) {
    mosquitto_lib_init();
    mosquitto *client = mosquitto_new("radiodemo-airforger", true, nullptr);
    if (!client || mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        return 1;
    mosquitto_loop_start(client);
    const int count = large ? 5 : 100'000;
    for (int i = 0; i < count; ++i) {
        const QString name = large
                                 ? QStringLiteral("forger")
                                 : QString::number(i).rightJustified(10, u'0') + QString(150, u'c');
        const QByteArray topic =
            QStringLiteral("radiodemo/air/%1/burst/%2").arg(channel, name).toUtf8();
        const QByteArray bytes = encodeAirMessage(
            burst(1000 + i, large ? QByteArray(50'000'000, 'L') : QByteArray("x")));
        mosquitto_publish(client, nullptr, topic.constData(), int(bytes.size()), bytes.constData(),
                          large ? 1 : 0, false);
        if (i % 1000 == 999)
            QThread::msleep(5); // the library's queue is not the measure
    }
    QThread::sleep(5);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 2 ? argv[1] : "";
    if (mode == "large-signals")
        return largeSignals(QString::fromUtf8(argv[2]));
    if ((mode == "large-messages" || mode == "many-names") && argc > 3)
        return throughBroker(mode == "large-messages", QString::fromUtf8(argv[2]),
                             QByteArray(argv[3]).toInt());
    std::fputs("usage: radiodemo_airforger large-signals CHANNEL | large-messages CHANNEL PORT | "
               "many-names CHANNEL PORT\n",
               stderr);
    return 2;
}
