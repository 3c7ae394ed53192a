#include "sim/airlink.h"
#include "sim/airmessage.h"
#include "sim/airoptions.h"
#include "sim/brokerchannel.h"
#include "sim/burstcheck.h"
#include "sim/sessionbuschannel.h"
#include "support/airengines.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <unistd.h>

Q_DECLARE_METATYPE(AirMessage)

namespace {

constexpr int kBaud = 115200;
const QByteArray kFrequency = QByteArray::fromHex("433000433000");

// A module of this process on a channel, and what it heard.
struct Member {
    explicit Member(const QString &target) {
        const auto read = readAirOptions(target.mid(4));
        link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        QObject::connect(link.get(), &RadioLink::heard, link.get(),
                         [this](const QByteArray &payload) { heard += payload; });
        QObject::connect(link.get(), &RadioLink::notice, link.get(),
                         [this](const QString &text) { notices << text; });
        link->tune(kFrequency);
        link->powerOn(kBaud);
    }
    bool waitJoined() {
        return QTest::qWaitFor([&] { return link->ready() && !link->channel().alone(); }, 20000);
    }
    std::unique_ptr<AirLink> link;
    QByteArray heard;
    QStringList notices;
};

// Another program on the channel: it makes bursts as it likes. On the bus it sends from a
// connection of its own; through the broker it publishes on any client's topic.
class Forger {
public:
    virtual ~Forger() = default;
    virtual bool ready() = 0;
    // `burst` as the channel carries it, as if from `victim`'s connection where the engine lets
    // it.
    virtual void send(const AirMessage &burst, const AirLink &victim) = 0;
    // Payload of `bytes` bytes in a message, as large as the engine carries.
    virtual void sendLarge(qsizetype bytes, const AirLink &victim) = 0;
    // A valid burst from a connection of a new name each time.
    virtual void sendFromNewPeer(const AirMessage &burst, int number) = 0;
};

class BusForger : public Forger {
public:
    BusForger(QString channel, QString address)
        : m_channel(std::move(channel)), m_address(std::move(address)),
          m_bus(QDBusConnection::connectToBus(m_address, QStringLiteral("forger"))) {}
    ~BusForger() override {
        for (const QString &name : std::as_const(m_others))
            QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
    }
    bool ready() override { return m_bus.isConnected(); }
    void send(const AirMessage &burst, const AirLink &) override { m_bus.send(signal(burst)); }
    void sendLarge(qsizetype bytes, const AirLink &) override {
        QDBusMessage message = QDBusMessage::createSignal(
            QLatin1String(SessionBusChannel::kPath), QLatin1String(SessionBusChannel::kInterface),
            QStringLiteral("Burst"));
        message << m_channel << QVariant::fromValue(quint16(1)) << QVariant::fromValue(quint16(2))
                << QByteArray::fromHex("433000") << quint32(kBaud) << qint64(1) << quint32(0)
                << QByteArray(bytes, 'L');
        m_bus.send(message);
    }
    void sendFromNewPeer(const AirMessage &burst, int number) override {
        const QString name = QStringLiteral("forger-%1").arg(number);
        QDBusConnection::connectToBus(m_address, name).send(signal(burst));
        m_others << name;
    }

private:
    QDBusMessage signal(const AirMessage &burst) const {
        QDBusMessage message = QDBusMessage::createSignal(
            QLatin1String(SessionBusChannel::kPath), QLatin1String(SessionBusChannel::kInterface),
            QStringLiteral("Burst"));
        message << m_channel << QVariant::fromValue(quint16(burst.identity))
                << QVariant::fromValue(quint16(burst.destination)) << burst.frequency
                << quint32(burst.baud) << qint64(burst.sentUs) << quint32(burst.delayMs)
                << burst.payload;
        return message;
    }

    QString m_channel;
    QString m_address;
    QDBusConnection m_bus;
    QStringList m_others;
};

class BrokerForger : public Forger {
public:
    BrokerForger(QString channel, quint16 port) : m_channel(std::move(channel)) {
        mosquitto_lib_init();
        m_mosquitto = mosquitto_new("radiodemo-test-forger", true, this);
        mosquitto_message_callback_set(m_mosquitto, &BrokerForger::onMessage);
        mosquitto_connect_callback_set(m_mosquitto, [](mosquitto *, void *self, int rc) {
            static_cast<BrokerForger *>(self)->m_connected = rc == 0;
        });
        mosquitto_connect(m_mosquitto, "127.0.0.1", port, 10);
        const QByteArray members =
            QStringLiteral("radiodemo/air/%1/member/+").arg(m_channel).toUtf8();
        mosquitto_subscribe(m_mosquitto, nullptr, members.constData(), 1);
        mosquitto_loop_start(m_mosquitto);
    }
    ~BrokerForger() override {
        mosquitto_disconnect(m_mosquitto);
        mosquitto_loop_stop(m_mosquitto, false);
        mosquitto_destroy(m_mosquitto);
    }
    bool ready() override { return m_connected; }
    void send(const AirMessage &burst, const AirLink &victim) override {
        publish(clientOf(victim), encodeAirMessage(burst));
    }
    void sendLarge(qsizetype bytes, const AirLink &victim) override {
        AirMessage burst;
        burst.identity = victim.identity();
        burst.destination = 0xFFFF;
        burst.frequency = QByteArray::fromHex("433000");
        burst.baud = kBaud;
        burst.sentUs = AirLink::steadyUs();
        burst.payload = QByteArray(bytes, 'L');
        publish(clientOf(victim), encodeAirMessage(burst));
    }
    void sendFromNewPeer(const AirMessage &burst, int number) override {
        // Names as long as a module's, and longer.
        publish(QStringLiteral("forged-%1-").arg(number) + QString(150, u'x'),
                encodeAirMessage(burst));
    }
    // `burst` on the topic of this forger's own client.
    void sendAsItself(const AirMessage &burst) {
        publish(QStringLiteral("radiodemo-test-forger"), encodeAirMessage(burst));
    }
    // The client whose retained identity is `victim`'s.
    QString clientOf(const AirLink &victim) {
        const QByteArray hex =
            QByteArray::number(victim.identity(), 16).rightJustified(4, '0').toUpper();
        QString client;
        (void)QTest::qWaitFor([&] {
            const std::lock_guard lock(m_mutex);
            client = m_members.key(hex);
            return !client.isEmpty();
        });
        return client;
    }

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message) {
        auto *forger = static_cast<BrokerForger *>(self);
        const QString topic = QString::fromUtf8(message->topic);
        const std::lock_guard lock(forger->m_mutex);
        forger->m_members[topic.section(u'/', -1)] =
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    }
    void publish(const QString &client, const QByteArray &bytes) {
        const QByteArray topic =
            QStringLiteral("radiodemo/air/%1/burst/%2").arg(m_channel, client).toUtf8();
        mosquitto_publish(m_mosquitto, nullptr, topic.constData(), int(bytes.size()),
                          bytes.constData(), 1, false);
    }

    QString m_channel;
    mosquitto *m_mosquitto = nullptr;
    std::atomic<bool> m_connected{false};
    std::mutex m_mutex;
    QMap<QString, QByteArray> m_members; // retained identities, by client
};

// Resident memory of this process, in kB.
qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

// Another program on a channel makes bursts no module sends, or claims another module's
// identity, client or clock: the modules turn away what no module could have sent, and the
// module it impersonates is heard as before. On a dbus-daemon and a mosquitto of the test's own.
class TestAirHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MqttBroker> m_broker;

    static QString channel() {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return name.left(64);
    }
    QString target(bool broker, const QString &options) const {
        if (!broker)
            return QStringLiteral("sim:%1?%2").arg(channel(), options);
        return QStringLiteral("sim:%1@127.0.0.1:%2?%3")
            .arg(channel())
            .arg(m_broker->port())
            .arg(options);
    }
    std::unique_ptr<Forger> forger(bool broker) const {
        if (broker)
            return std::make_unique<BrokerForger>(channel(), m_broker->port());
        return std::make_unique<BusForger>(channel(), m_bus->address());
    }
    static void engines() { QTest::addColumn<bool>("broker"); }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
        m_bus->useAsSessionBus();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
        m_broker =
            std::make_unique<MqttBroker>(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY2(m_broker->start(), qPrintable(m_broker->log()));
    }
    void cleanupTestCase() {
        m_broker.reset();
        m_bus.reset();
        m_folder.reset();
    }

    void forgedField_data() {
        QTest::addColumn<bool>("broker");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("rejected");
        const qint64 most = std::numeric_limits<qint64>::max();
        const qint64 least = std::numeric_limits<qint64>::min();
        for (bool broker : {false, true}) {
            const char *engine = broker ? "broker: " : "bus: ";
            const auto row = [&](const char *name, const char *field, qint64 value, bool rejected) {
                QTest::newRow(qPrintable(engine + QString::fromLatin1(name)))
                    << broker << QString::fromLatin1(field) << value << rejected;
            };
            row("sent at the clock's end", "sentUs", most, true);
            row("sent before time began", "sentUs", least, true);
            // On the bus every module reads this machine's clock; through the broker any.
            row("sent an hour from now", "sentUsAhead", 3'600'000'000LL, !broker);
            row("sent a minute ago", "sentUsAhead", -60'000'000LL, false);
            row("delay of 49 days", "delayMs", 0xFFFFFFFFLL, true);
            row("delay beyond the options", "delayMs", 60'001, true);
            row("delay of the options' longest", "delayMs", 60'000, false);
            row("baud 1", "baud", 1, true);
            row("baud beyond the line's", "baud", 0xFFFFFFFFLL, true);
            row("more payload than its baud carries", "payloadAt1200", 64 + 120 + 1, false);
            row("frequency not BCD", "frequency", 0xFFFFFF, true);
            row("frequency off the band", "frequency", 0x999975, true);
            row("identity of broadcast", "identity", 0xFFFF, true);
            row("empty payload", "payload", 0, true);
        }
    }

    // One burst with the impersonated module's identity (and, through the broker, on its
    // client's topic) and a hostile field: what no module sends is turned away and counted, and
    // the module's later bursts arrive as before, soon.
    void forgedField() {
        QFETCH(bool, broker);
        QFETCH(QString, field);
        QFETCH(qint64, value);
        QFETCH(bool, rejected);
        Member victim(target(broker, QStringLiteral("id=0A0A&dest=0B0B")));
        Member receiver(target(broker, QStringLiteral("id=0B0B&dest=0A0A")));
        QVERIFY(victim.waitJoined());
        QVERIFY(receiver.waitJoined());
        victim.link->transmit("before;");
        QTRY_COMPARE_WITH_TIMEOUT(receiver.heard, QByteArray("before;"), 20000);

        std::unique_ptr<Forger> forging = forger(broker);
        QTRY_VERIFY_WITH_TIMEOUT(forging->ready(), 20000);
        AirMessage burst;
        burst.identity = victim.link->identity();
        burst.destination = receiver.link->identity();
        burst.frequency = QByteArray::fromHex("433000");
        burst.baud = kBaud;
        burst.sentUs = AirLink::steadyUs();
        burst.payload = "forged;";
        bool withPayload = true;
        if (field == QLatin1String("sentUs")) {
            burst.sentUs = value;
        } else if (field == QLatin1String("sentUsAhead")) {
            burst.sentUs += value;
        } else if (field == QLatin1String("delayMs")) {
            burst.delayMs = uint32_t(value);
        } else if (field == QLatin1String("baud")) {
            burst.baud = uint32_t(value);
        } else if (field == QLatin1String("payloadAt1200")) {
            // One beyond what 1200 baud carries: turned away; one at it: taken.
            burst.baud = 1200;
            burst.payload = QByteArray(value, 'p');
            forging->send(burst, *victim.link);
            burst.payload = QByteArray(value - 1, 'p');
            burst.sentUs += 1;
            withPayload = false;
        } else if (field == QLatin1String("frequency")) {
            burst.frequency = QByteArray::fromHex(QByteArray::number(value, 16));
        } else if (field == QLatin1String("identity")) {
            burst.identity = uint16_t(value);
        } else if (field == QLatin1String("payload")) {
            burst.payload.clear();
        }
        forging->send(burst, *victim.link);

        // The impersonated module's next bursts, each heard soon after it is sent, whatever the
        // forged burst claimed.
        const auto fromTheModule = [&] {
            QByteArray heard = receiver.heard;
            heard.replace("forged;", "");
            return heard.replace(QByteArray(64 + 120, 'p'), "");
        };
        QByteArray genuine = "before;";
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = "after " + QByteArray::number(i) + ';';
            genuine += bytes;
            victim.link->transmit(bytes);
            QTRY_VERIFY2_WITH_TIMEOUT(fromTheModule() == genuine, receiver.heard.constData(),
                                      20000);
        }
        const qint64 expectRejected = field == QLatin1String("payloadAt1200") || rejected ? 1 : 0;
        QTRY_COMPARE(receiver.link->rejectedBursts(), expectRejected);
        if (expectRejected) {
            QCOMPARE(receiver.notices.size(), 1);
            QVERIFY2(receiver.notices.first().contains(QStringLiteral("模块发不出")),
                     qPrintable(receiver.notices.first()));
        } else {
            QVERIFY2(receiver.notices.isEmpty(), qPrintable(receiver.notices.join(u'\n')));
        }
        // What the forger sent that a module could have sent shows as heard: the channel cannot
        // tell it from the module's own.
        const QByteArray forgedPayload = withPayload ? burst.payload : QByteArray(value - 1, 'p');
        if (rejected)
            QVERIFY(forgedPayload.isEmpty() || !receiver.heard.contains(forgedPayload));
        else if (burst.delayMs > 0) // held for its delay, as a module's would be
            QCOMPARE(receiver.link->heldBytes(), forgedPayload.size());
        else
            QTRY_VERIFY(receiver.heard.contains(forgedPayload));
        QCOMPARE(receiver.heard.count("after "), 3);
    }

    // With the README's access control list the broker lets a client publish on its own topics
    // only: the modules work as before, and a burst on another's topic never comes.
    void aclStopsImpersonation() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile acl(folder.filePath(QStringLiteral("radiodemo.acl")));
        QVERIFY(acl.open(QIODevice::WriteOnly));
        acl.write("pattern read radiodemo/air/#\n"
                  "pattern write radiodemo/air/+/burst/%c\n"
                  "pattern write radiodemo/air/+/member/%c\n"
                  "pattern write radiodemo/air/+/sync/%c\n");
        acl.close();
        MqttBroker guarded(folder.path(),
                           QStringLiteral("allow_anonymous true\nacl_file %1").arg(acl.fileName()));
        QVERIFY2(guarded.start(), qPrintable(guarded.log()));
        const QString at =
            QStringLiteral("sim:%1@127.0.0.1:%2?").arg(channel()).arg(guarded.port());
        Member victim(at + QStringLiteral("id=0A0A&dest=0B0B"));
        Member receiver(at + QStringLiteral("id=0B0B&dest=0A0A"));
        QVERIFY(victim.waitJoined());
        QVERIFY(receiver.waitJoined());
        victim.link->transmit("before;");
        QTRY_COMPARE_WITH_TIMEOUT(receiver.heard, QByteArray("before;"), 20000);
        BrokerForger forging(channel(), guarded.port());
        QTRY_VERIFY_WITH_TIMEOUT(forging.ready(), 20000);
        AirMessage burst;
        burst.identity = 0x0A0A;
        burst.destination = 0x0B0B;
        burst.frequency = QByteArray::fromHex("433000");
        burst.baud = kBaud;
        burst.sentUs = AirLink::steadyUs();
        burst.payload = "forged;";
        forging.send(burst, *victim.link);
        // After it, on the forger's own topic: once this is heard, the forged one was decided.
        burst.sentUs += 1;
        burst.payload = "own;";
        forging.sendAsItself(burst);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.heard.contains("own;"), 20000);
        victim.link->transmit("after;");
        QTRY_VERIFY_WITH_TIMEOUT(receiver.heard.endsWith("after;"), 20000);
        QVERIFY2(!receiver.heard.contains("forged;"), receiver.heard.constData());
        QVERIFY2(victim.notices.isEmpty(), qPrintable(victim.notices.join(u'\n')));
    }

    void manyPeers_data() {
        engines();
        QTest::newRow("bus") << false;
        QTest::newRow("broker") << true;
    }

    // Bursts from ever new connections (through the broker, new client names on the topics)
    // leave at most kMaxSenders kept, and a module that goes is forgotten.
    void manyPeers() {
        QFETCH(bool, broker);
        Member receiver(target(broker, QStringLiteral("id=0B0B&dest=FFFF")));
        QVERIFY(receiver.waitJoined());
        std::unique_ptr<Forger> forging = forger(broker);
        QTRY_VERIFY_WITH_TIMEOUT(forging->ready(), 20000);
        AirMessage burst;
        burst.identity = 0x0C0C;
        burst.destination = 0xFFFF;
        burst.frequency = QByteArray::fromHex("433000");
        burst.baud = kBaud;
        burst.payload = "x";
        const int peers = broker ? 3 * AirLink::kMaxSenders : AirLink::kMaxSenders + 20;
        for (int i = 0; i < peers; ++i) {
            burst.sentUs = AirLink::steadyUs();
            forging->sendFromNewPeer(burst, i);
        }
        QTRY_VERIFY_WITH_TIMEOUT(receiver.link->rejectedBursts() + receiver.heard.size() +
                                         receiver.link->droppedBursts() >=
                                     peers,
                                 30000);
        QCOMPARE(receiver.link->knownSenders(), AirLink::kMaxSenders);

        // A module that goes is forgotten; the one heard from longest ago made room for it.
        Member other(target(broker, QStringLiteral("id=0A0A&dest=0B0B")));
        QVERIFY(other.waitJoined());
        other.link->transmit("hello");
        QTRY_VERIFY_WITH_TIMEOUT(receiver.heard.endsWith("hello"), 20000);
        QCOMPARE(receiver.link->knownSenders(), AirLink::kMaxSenders);
        forging.reset(); // the bus forger's connections go too
        other.link->powerOff();
        if (!broker) // a bus connection's name is never used again: forgotten at once
            QTRY_VERIFY_WITH_TIMEOUT(receiver.link->knownSenders() < AirLink::kMaxSenders, 20000);
    }

    void largeMessages_data() {
        engines();
        QTest::newRow("bus") << false;
        QTest::newRow("broker") << true;
    }

    // Messages far larger than any burst are not kept (the broker is told not to send them at
    // all), and the module goes on hearing the others.
    void largeMessages() {
        QFETCH(bool, broker);
        Member victim(target(broker, QStringLiteral("id=0A0A&dest=0B0B")));
        Member receiver(target(broker, QStringLiteral("id=0B0B&dest=0A0A")));
        QVERIFY(victim.waitJoined());
        QVERIFY(receiver.waitJoined());
        std::unique_ptr<Forger> forging = forger(broker);
        QTRY_VERIFY_WITH_TIMEOUT(forging->ready(), 20000);
        const qint64 before = residentKb();
        for (int i = 0; i < 4; ++i)
            forging->sendLarge(qsizetype(8) * 1024 * 1024, *victim.link);
        victim.link->transmit("still heard");
        QTRY_VERIFY_WITH_TIMEOUT(receiver.heard.endsWith("still heard"), 30000);
        QCOMPARE(receiver.heard, QByteArray("still heard"));
        if (!broker)
            QTRY_COMPARE(receiver.link->rejectedBursts(), qint64(4));
        QCOMPARE(receiver.link->heldBytes(), qint64(0));
        qInfo("resident memory %lld kB before the large messages, %lld kB after", before,
              residentKb());
    }

    void heldBytesBounded_data() {
        engines();
        QTest::newRow("bus") << false;
        QTest::newRow("broker") << true;
    }

    // Bursts as large as a module sends at the highest rate, held for the longest delay: what
    // is held is bounded in bytes, the rest dropped and told.
    void heldBytesBounded() {
        QFETCH(bool, broker);
        Member victim(target(broker, QStringLiteral("id=0A0A&dest=0B0B")));
        Member receiver(target(broker, QStringLiteral("id=0B0B&dest=0A0A")));
        QVERIFY(victim.waitJoined());
        QVERIFY(receiver.waitJoined());
        std::unique_ptr<Forger> forging = forger(broker);
        QTRY_VERIFY_WITH_TIMEOUT(forging->ready(), 20000);
        AirMessage burst;
        burst.identity = 0x0C0C;
        burst.destination = 0x0B0B;
        burst.frequency = QByteArray::fromHex("433000");
        burst.baud = 4'000'000;
        burst.delayMs = 60'000;
        burst.payload = QByteArray(burstcheck::maxPayload(burst.baud), 'h');
        const qint64 count = 2 * AirLink::kMaxHeldBytes / burst.payload.size();
        for (qint64 i = 0; i < count; ++i) {
            burst.sentUs = AirLink::steadyUs();
            forging->send(burst, *victim.link);
        }
        QTRY_VERIFY_WITH_TIMEOUT(receiver.link->droppedBursts() > 0, 30000);
        QVERIFY(receiver.link->heldBytes() <= AirLink::kMaxHeldBytes);
        QVERIFY(receiver.link->heldBytes() > AirLink::kMaxHeldBytes / 2);
        QCOMPARE(receiver.notices.size(), 1);
        QVERIFY2(receiver.notices.first().contains(QStringLiteral("丢弃")),
                 qPrintable(receiver.notices.first()));
    }
};

QTEST_GUILESS_MAIN(TestAirHostile)
#include "tst_airhostile.moc"
