#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/airlink.h"
#include "sim/simulatedmodule.h"
#include "sim/simulatedports.h"
#include "support/airengines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// One tool's end of the channel: its own port registry and serial control, as a tool has, with
// what arrives sorted by DSR as the receive dispatcher sorts it.
class Station {
public:
    explicit Station(const QString &target, int baud = 19200) : comm(registry) {
        registerSimulatedPorts(registry);
        registry.map(2, target);
        comm.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputLen(0);
        comm.setInputMode(MSComm::comInputModeBinary);
        QObject::connect(&comm, &MSComm::OnComm, &comm, [this] {
            const bool dsr = comm.DSRHolding();
            (dsr ? replies : payload) += comm.InputBytes();
        });
        QObject::connect(&comm, &MSComm::portLost, &comm, [this] { ++portsLost; });
    }

    SimulatedModule *module() const { return qobject_cast<SimulatedModule *>(comm.backend()); }
    AirLink *link() const { return qobject_cast<AirLink *>(module()->link()); }

    // Opens the port, keeping the channel's notices from then on.
    void open() {
        auto *made = qobject_cast<SimulatedModule *>(registry.backendFor(2));
        notices =
            std::make_unique<QSignalSpy>(qobject_cast<AirLink *>(made->link()), &AirLink::notice);
        comm.setPortOpen(true);
    }
    // Opens the port and waits out the start report.
    bool openQuiet() {
        replies.clear();
        open();
        if (!QTest::qWaitFor([&] { return replies.size() >= 2 && !comm.DSRHolding(); }))
            return false;
        replies.clear();
        return true;
    }
    // Payload as the data sender writes it: DTR low, one byte a write.
    void send(const QByteArray &bytes) {
        comm.setDTREnable(false);
        for (char byte : bytes)
            comm.setOutput(QByteArray(1, byte));
        comm.setDTREnable(true);
    }
    // A command and the module's reply of `length` bytes, in hex.
    QByteArray ask(const char *commandHex, int length) {
        replies.clear();
        comm.setOutput(QByteArray::fromHex(commandHex));
        if (!QTest::qWaitFor([&] { return replies.size() >= length; }))
            return "<no reply: " + replies.toHex() + '>';
        return replies.toHex();
    }
    bool waitPayload(const QByteArray &expected, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return payload.size() >= expected.size(); }, timeoutMs) &&
               payload == expected;
    }
    QStringList noticeTexts() const {
        QStringList texts;
        for (const QList<QVariant> &args : *notices)
            texts << args.at(0).toString();
        return texts;
    }

    PortRegistry registry;
    MSComm comm;
    QByteArray replies;
    QByteArray payload;
    int portsLost = 0;
    std::unique_ptr<QSignalSpy> notices;
};

QByteArray allByteValues() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    return bytes;
}

} // namespace

// Modules of one process on one channel of a session bus of the test's own: a real
// dbus-daemon, the real event loop.
class TestAirNetwork : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;
    std::unique_ptr<QTemporaryDir> m_runtime;

    // A channel of this test's own.
    static QString channel() {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return name;
    }
    static QString target(const QString &options = QString()) {
        return QStringLiteral("sim:") + channel() + options;
    }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
    }
    void init() {
        m_bus->useAsSessionBus();
        // A runtime folder with no bus in it, as the tests' own.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_runtime.reset();
    }
    void cleanupTestCase() { m_bus.reset(); }

    // Two modules that ask for nothing address each other; everything arrives exactly, with DSR
    // low, and the sender does not hear itself.
    void payloadBothWaysExactly() {
        Station first(target());
        QVERIFY(first.openQuiet());
        Station second(target());
        // Asked before the channel has welcomed it: the answer waits for its addresses (and, as
        // every reply, for the start report).
        second.open();
        QCOMPARE(second.ask("d7f4", 6), QByteArray("d7fdd7f45678"));
        QCOMPARE(second.ask("d7e3", 4), QByteArray("d7e31234"));
        QCOMPARE(first.ask("d7f4d7e3", 8), QByteArray("d7f41234d7e35678"));
        QTRY_VERIFY(!first.comm.DSRHolding() && !second.comm.DSRHolding());
        first.replies.clear();
        second.replies.clear();

        const QByteArray bytes = allByteValues();
        first.send(bytes);
        QVERIFY2(second.waitPayload(bytes), second.payload.toHex().constData());
        const QByteArray answer = QByteArray("\xbb\xd8\xd0\xc5 ok\r\n") + bytes.right(16);
        second.send(answer);
        QVERIFY2(first.waitPayload(answer), first.payload.toHex().constData());
        QVERIFY(first.replies.isEmpty());
        QVERIFY(second.replies.isEmpty()); // not one byte came with DSR asserted
        QCOMPARE(second.payload, bytes);   // nothing of its own came back
    }

    // Queries held for the welcome are whole frames: a silence on the line meanwhile, which drops
    // a frame cut short, keeps them.
    void heldQueriesOutlastASilence() {
        Station first(target());
        QVERIFY(first.openQuiet());
        Station second(target());
        second.open();
        second.comm.setOutput(QByteArray::fromHex("d7f4"));
        QThread::usleep(20'000); // no event loop: the welcome cannot have come
        QVERIFY(!second.link()->ready());
        second.comm.setOutput(QByteArray::fromHex("d7e3"));
        QTRY_COMPARE(second.replies.toHex(), QByteArray("d7fdd7f45678d7e31234"));
    }

    void addressesRoute_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("reachesB");
        QTest::addColumn<bool>("reachesC");
        QTest::newRow("to B") << QStringLiteral("0B0B") << true << false;
        QTest::newRow("to C") << QStringLiteral("0C0C") << false << true;
        QTest::newRow("to all") << QStringLiteral("FFFF") << true << true;
        QTest::newRow("to nobody") << QStringLiteral("0D0D") << false << false;
        QTest::newRow("to itself") << QStringLiteral("0A0A") << false << false;
    }

    // Payload reaches the modules whose identity is the sender's destination. A broadcast that
    // follows it over the same channel tells when it would have arrived.
    void addressesRoute() {
        QFETCH(QString, destination);
        QFETCH(bool, reachesB);
        QFETCH(bool, reachesC);
        Station a(target(QStringLiteral("?id=0A0A&dest=") + destination));
        Station b(target(QStringLiteral("?id=0B0B&dest=0A0A")));
        Station c(target(QStringLiteral("?id=0C0C&dest=0A0A")));
        Station all(target(QStringLiteral("?id=0E0E&dest=FFFF")));
        for (Station *station : {&a, &b, &c, &all})
            QVERIFY(station->openQuiet());
        QCOMPARE(a.ask("d7f4d7e3", 8), ("d7f40a0ad7e3" + destination.toLatin1()).toLower());

        a.send("routed");
        QTest::qWait(20);
        all.send("marker");
        const QByteArray expectB = reachesB ? "routedmarker" : "marker";
        const QByteArray expectC = reachesC ? "routedmarker" : "marker";
        QVERIFY2(b.waitPayload(expectB), b.payload.constData());
        QVERIFY2(c.waitPayload(expectC), c.payload.constData());
        QVERIFY2(a.waitPayload("marker"), a.payload.constData());
        QCOMPARE(all.payload, QByteArray(destination == "FFFF" ? "routed" : ""));
    }

    // Only modules on the sender's transmit frequency hear it; the set command moves a module.
    void frequencyBlocks() {
        Station a(target());
        Station b(target());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        QCOMPARE(a.ask("d7f1433025433025", 2), QByteArray("d7fa"));
        QCOMPARE(a.ask("d7ef", 8), QByteArray("d7ef433025433025"));
        a.send("blocked ");
        b.send("blocked ");
        QTest::qWait(200); // 8 bytes at 19200 baud are on the air for 4 ms
        QCOMPARE(b.ask("d7f1433025433025", 2), QByteArray("d7fa"));
        a.send("heard");
        QVERIFY2(b.waitPayload("heard"), b.payload.constData());
        QVERIFY2(a.payload.isEmpty(), a.payload.constData());

        // Transmitting on one frequency and listening on another: one way only.
        QCOMPARE(a.ask("d7f1433050433025", 2), QByteArray("d7fa"));
        b.send("back");
        QVERIFY2(a.waitPayload("back"), a.payload.constData());
        // A burst keeps the frequency it went out on, though the module moves at once.
        a.send(" not this");
        QCOMPARE(a.ask("d7f1433025433025", 2), QByteArray("d7fa"));
        a.send(" but this");
        QVERIFY2(b.waitPayload("heard but this"), b.payload.constData());
    }

    void lossAll_data() {
        QTest::addColumn<int>("loss");
        QTest::newRow("loss=0") << 0;
        QTest::newRow("loss=100") << 100;
    }

    // With loss=100 no burst arrives, and the sender's own side goes on as before: replies,
    // payload from the others, an open port.
    void lossAll() {
        QFETCH(int, loss);
        Station lossy(target(QStringLiteral("?loss=%1").arg(loss)));
        Station other(target());
        QVERIFY(lossy.openQuiet());
        QVERIFY(other.openQuiet());
        QByteArray sent;
        for (int burst = 0; burst < 20; ++burst) {
            const QByteArray bytes = QByteArray::number(burst) + ';';
            lossy.send(bytes);
            sent += bytes;
            QTest::qWait(2);
        }
        other.send("still heard");
        QVERIFY2(lossy.waitPayload("still heard"), lossy.payload.constData());
        QCOMPARE(lossy.ask("d7f4d7ec", 14),
                 QByteArray("d7f41234d7ec") + QByteArray("SIM-1.00").toHex());
        QVERIFY(lossy.comm.PortOpen());
        QCOMPARE(lossy.portsLost, 0);
        QVERIFY(lossy.notices->isEmpty());
        if (loss == 0) {
            QVERIFY2(other.waitPayload(sent), other.payload.constData());
        } else {
            // 60 bytes at 19200 baud are on the air for 31 ms.
            QTest::qWait(500);
            QCOMPARE(other.payload, QByteArray());
        }
    }

    // Bursts sent faster than the air carries them wait up to a bound; the rest are dropped,
    // counted and told once, and take no air time: what is sent after the queue has drained
    // goes out at once.
    void floodBeyondTheBound() {
        Station sender(target(QStringLiteral("?id=0A0A&dest=0B0B")), 115200);
        Station receiver(target(QStringLiteral("?id=0B0B&dest=0A0A")), 115200);
        QVERIFY(sender.openQuiet());
        QVERIFY(receiver.openQuiet());
        AirLink *link = sender.link();
        for (int i = 0; i < AirLink::kMaxHeldBursts; ++i)
            link->transmit("x");          // 87 us each on the air
        const QByteArray large(100, 'y'); // 8.7 ms each
        for (int i = 0; i < 5000; ++i)
            link->transmit(large);
        QCOMPARE(link->droppedBursts(), 5000);
        QCOMPARE(sender.notices->size(), 1);
        QVERIFY2(sender.noticeTexts().first().contains(QStringLiteral("丢弃")),
                 qPrintable(sender.noticeTexts().first()));
        QVERIFY(
            QTest::qWaitFor([&] { return receiver.payload.size() == AirLink::kMaxHeldBursts; }));
        QElapsedTimer clock;
        clock.start();
        link->transmit("end");
        QVERIFY(receiver.waitPayload(QByteArray(AirLink::kMaxHeldBursts, 'x') + "end"));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(sender.notices->size(), 1);
    }

    // A seed gives the same bursts lost each time: two runs with one seed lose alike.
    void seededLossRepeats() {
        QList<QByteArray> runs;
        for (int run = 0; run < 2; ++run) {
            Station lossy(target(QStringLiteral("?id=0A0A&dest=0B0B&loss=50&seed=7")));
            Station other(target(QStringLiteral("?id=0B0B&dest=0A0A")));
            QVERIFY(lossy.openQuiet());
            QVERIFY(other.openQuiet());
            for (int burst = 0; burst < 20; ++burst) {
                lossy.send(QByteArray::number(burst) + ';');
                // Each burst its own packet on the air, however loaded the machine: the seed
                // chooses among packets, so packets that merged would change the choice.
                QTRY_COMPARE(lossy.module()->pendingOutput(), qint64(0));
                QTest::qWait(10);
            }
            // 60 bytes at 19200 baud are on the air for 31 ms.
            QTest::qWait(500);
            runs << other.payload;
        }
        QCOMPARE(runs[0], runs[1]);
        const qsizetype heard = runs[0].count(';');
        QVERIFY2(heard > 0 && heard < 20, runs[0].constData());
    }

    void airTimeAtTheSendersRate_data() {
        QTest::addColumn<int>("senderBaud");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("1200 baud, 24 bytes") << 1200 << QString() << 200;
        QTest::newRow("19200 baud, delay=300") << 19200 << QStringLiteral("?delay=300") << 300;
    }

    // Lower bounds only: a loaded machine may deliver later.
    void airTimeAtTheSendersRate() {
        QFETCH(int, senderBaud);
        QFETCH(QString, options);
        QFETCH(int, atLeastMs);
        Station sender(target(options), senderBaud);
        Station receiver(target(), 19200);
        QVERIFY(sender.openQuiet());
        QVERIFY(receiver.openQuiet());
        const QByteArray bytes(24, 'a');
        QElapsedTimer clock;
        clock.start();
        sender.send(bytes);
        QVERIFY(QTest::qWaitFor([&] { return !receiver.payload.isEmpty(); }));
        QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(receiver.waitPayload(bytes));
    }

    void moduleGoes_data() {
        QTest::addColumn<bool>("exits");
        QTest::newRow("its tool exits") << true;
        QTest::newRow("its port closes") << false;
    }

    // Any module may go: those left carry on unchanged, and a newcomer takes the identity it
    // gave back.
    void moduleGoes() {
        QFETCH(bool, exits);
        auto first = std::make_unique<Station>(target());
        Station b(target(QStringLiteral("?id=0B0B&dest=FFFF")));
        Station c(target(QStringLiteral("?id=0C0C&dest=0B0B")));
        QVERIFY(first->openQuiet());
        QVERIFY(b.openQuiet());
        QVERIFY(c.openQuiet());
        QCOMPARE(first->ask("d7f4", 4), QByteArray("d7f41234"));
        b.send("before;");
        QVERIFY(c.waitPayload("before;"));
        if (exits)
            first.reset();
        else
            first->comm.setPortOpen(false);

        b.send("after;");
        c.send("back");
        QVERIFY2(c.waitPayload("before;after;"), c.payload.constData());
        QVERIFY2(b.waitPayload("back"), b.payload.constData());
        QVERIFY(b.notices->isEmpty());
        QVERIFY(c.notices->isEmpty());
        QCOMPARE(b.ask("d7f4d7e3", 8), QByteArray("d7f40b0bd7e3ffff"));

        // A newcomer takes the first free pair identity and reaches the broadcaster's peer.
        Station newcomer(target(QStringLiteral("?dest=0C0C")));
        QVERIFY(newcomer.openQuiet());
        QCOMPARE(newcomer.ask("d7f4", 4), QByteArray("d7f41234"));
        newcomer.send("new");
        QVERIFY2(c.waitPayload("before;after;new"), c.payload.constData());
        b.send("!");
        QVERIFY2(newcomer.waitPayload("!"), newcomer.payload.constData());
    }

    // Modules that start together, asking for nothing, get identities of their own.
    void identitiesOfTheirOwn() {
        std::vector<std::unique_ptr<Station>> stations;
        for (int i = 0; i < 6; ++i) {
            stations.push_back(std::make_unique<Station>(target()));
            stations.back()->open();
        }
        for (auto &station : stations)
            QVERIFY(QTest::qWaitFor([&] { return station->replies.size() >= 2; }));
        QSet<QByteArray> identities;
        for (auto &station : stations) {
            QTRY_VERIFY(!station->comm.DSRHolding());
            identities.insert(station->ask("d7f4", 4));
        }
        QCOMPARE(identities, (QSet<QByteArray>{"d7f41234", "d7f45678", "d7f41235", "d7f45679",
                                               "d7f41236", "d7f4567a"}));
    }

    // Closed and opened again, the port reaches the same module: its frequency, its addresses.
    void reopenedPortKeepsItsModule() {
        Station a(target());
        Station b(target());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        for (Station *station : {&a, &b})
            QCOMPARE(station->ask("d7f1433025433025", 2), QByteArray("d7fa"));
        SimulatedModule *module = a.module();
        a.comm.setPortOpen(false);
        QVERIFY(a.openQuiet());
        QCOMPARE(a.module(), module);
        QCOMPARE(a.ask("d7efd7f4", 12), QByteArray("d7ef433025433025d7f41234"));
        a.send("again");
        QVERIFY2(b.waitPayload("again"), b.payload.constData());
    }

    void withoutSessionBus_data() {
        QTest::addColumn<QByteArray>("address"); // DBUS_SESSION_BUS_ADDRESS; null: unset
        QTest::addColumn<QString>("why");
        QTest::newRow("unset") << QByteArray() << QStringLiteral("DBUS_SESSION_BUS_ADDRESS 未设置");
        QTest::newRow("nobody there") << QByteArray("unix:abstract=radiodemo-nobody-listens-here")
                                      << QStringLiteral("连不上");
        QTest::newRow("not a local socket")
            << QByteArray("tcp:host=127.0.0.1,port=9") << QStringLiteral("不是本机的套接字");
    }

    // Without a session bus the module says so once and works alone with its addresses.
    void withoutSessionBus() {
        QFETCH(QByteArray, address);
        QFETCH(QString, why);
        address.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS")
                         : qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        Station alone(target());
        QVERIFY(alone.openQuiet());
        QVERIFY(alone.link()->channel().alone());
        for (int i = 0; i < 5; ++i)
            alone.send("into the void");
        QCOMPARE(alone.ask("d7f4d7e3", 8), QByteArray("d7f41234d7e35678"));
        QTest::qWait(100);
        QCOMPARE(alone.notices->size(), 1);
        const QString notice = alone.noticeTexts().first();
        QVERIFY2(notice.contains(channel()) && notice.contains(QStringLiteral("独自工作")) &&
                     notice.contains(why),
                 qPrintable(notice));
        QVERIFY(alone.comm.PortOpen());
        QCOMPARE(alone.portsLost, 0);
        QVERIFY(alone.payload.isEmpty());
    }

    // A stopped bus daemon does not answer the connection: the tool's event loop runs on
    // meanwhile, and the module is on the channel once the daemon goes on.
    void stoppedBusHoldsNothingUp() {
        BusDaemon stopped;
        QVERIFY2(stopped.isRunning(), "dbus-daemon did not start");
        stopped.useAsSessionBus();
        QCOMPARE(::kill(pid_t(stopped.pid()), SIGSTOP), 0);
        auto goOn = qScopeGuard([&] { ::kill(pid_t(stopped.pid()), SIGCONT); });
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(10);
        Station waiting(target());
        waiting.open();
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 5; }));
        QVERIFY(!waiting.link()->ready());
        QCOMPARE(::kill(pid_t(stopped.pid()), SIGCONT), 0);
        QVERIFY(QTest::qWaitFor([&] { return waiting.link()->ready(); }, 20'000));
        QVERIFY(!waiting.link()->channel().alone());
        QCOMPARE(waiting.notices->size(), 0);
    }

    void runtimeFolderBus_data() {
        QTest::addColumn<int>("owner"); // of the bus at $XDG_RUNTIME_DIR/bus: -1 this user
        QTest::newRow("this user's") << -1;
        if (otherUser() >= 0)
            QTest::newRow("another user's") << otherUser();
    }

    // Without DBUS_SESSION_BUS_ADDRESS the bus of the user's runtime folder is used, if it is
    // the user's own.
    void runtimeFolderBus() {
        QFETCH(int, owner);
        // Directly in /tmp: a socket's path has a limit that a long $TMPDIR would pass.
        QTemporaryDir runtime(QStringLiteral("/tmp/rdXXXXXX"));
        QVERIFY(runtime.isValid());
        if (owner >= 0)
            QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), uid_t(owner),
                            gid_t(-1)) == 0);
        QFile config(runtime.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" +
                     QFile::encodeName(runtime.filePath(QStringLiteral("bus"))) +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        QFile::setPermissions(config.fileName(), QFile::ReadOwner | QFile::ReadOther);
        BusDaemon bus(config.fileName(), owner, BusDaemon::AddressFromConfig);
        QVERIFY2(bus.isRunning(), "dbus-daemon did not start");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        Station a(target(QStringLiteral("?dest=FFFF")));
        Station b(target());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        a.send("via the runtime folder");
        if (owner < 0) {
            QVERIFY2(b.waitPayload("via the runtime folder"), b.payload.constData());
            QVERIFY(a.notices->isEmpty());
        } else {
            QVERIFY(a.link()->channel().alone());
            QCOMPARE(a.notices->size(), 1);
            QVERIFY2(a.noticeTexts().first().contains(QStringLiteral("另一个用户")),
                     qPrintable(a.noticeTexts().first()));
            QTest::qWait(200);
            QVERIFY(b.payload.isEmpty());
        }
    }

    // A burst from this test's bus reaches a module only while it is on the same channel name:
    // a channel is its name, not its bus alone.
    void otherChannelsUnheard() {
        Station a(target(QStringLiteral("?dest=FFFF")));
        Station b(QStringLiteral("sim:x") + channel());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        a.send("not for b");
        QTest::qWait(200);
        QVERIFY(b.payload.isEmpty());
    }
};

QTEST_MAIN(TestAirNetwork)
#include "tst_airnetwork.moc"
