#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/airlink.h"
#include "sim/simulatedmodule.h"
#include "sim/simulatedports.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// Modules of one process on one channel: real local sockets, the real event loop.
class TestAirNetwork : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_runtime;

    // A channel of this test's own: its name and its runtime folder are the test's alone.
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
    QString socketPath() const {
        return m_runtime->filePath(QStringLiteral("radiodemo-air-") + channel());
    }

private slots:
    void init() {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_runtime.reset();
    }

    // Two modules that ask for nothing address each other; everything arrives exactly, with DSR
    // low, and the sender does not hear itself.
    void payloadBothWaysExactly() {
        Station first(target());
        QVERIFY(first.openQuiet());
        QVERIFY(first.link()->channel().serving());
        Station second(target());
        // Asked before the channel has welcomed it: the answer waits for its addresses (and, as
        // every reply, for the start report).
        second.open();
        QCOMPARE(second.ask("d7f4", 6), QByteArray("d7fdd7f45678"));
        QVERIFY(!second.link()->channel().serving());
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
        QCOMPARE(lossy.ask("d7f4d7ec", 12),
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

    void servingModuleGoes_data() {
        QTest::addColumn<bool>("exits");
        QTest::newRow("its tool exits") << true;
        QTest::newRow("its port closes") << false;
    }

    // Those left take over: one serves, the others connect to it, and a newcomer finds them.
    void servingModuleGoes() {
        QFETCH(bool, exits);
        auto server = std::make_unique<Station>(target());
        Station b(target(QStringLiteral("?id=0B0B&dest=FFFF")));
        Station c(target(QStringLiteral("?id=0C0C&dest=0B0B")));
        QVERIFY(server->openQuiet());
        QVERIFY(b.openQuiet());
        QVERIFY(c.openQuiet());
        QVERIFY(server->link()->channel().serving());
        b.send("before;");
        QVERIFY(c.waitPayload("before;"));
        if (exits)
            server.reset();
        else
            server->comm.setPortOpen(false);

        QTRY_VERIFY(b.link()->channel().serving() != c.link()->channel().serving());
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

    // Alone on the channel after the serving module goes, a module serves it itself.
    void lastModuleServes() {
        auto first = std::make_unique<Station>(target());
        Station second(target());
        QVERIFY(first->openQuiet());
        QVERIFY(second.openQuiet());
        first.reset();
        QTRY_VERIFY(second.link()->channel().serving());
        Station again(target());
        QVERIFY(again.openQuiet());
        QCOMPARE(again.ask("d7f4d7e3", 8), QByteArray("d7f41234d7e35678"));
        again.send("hello");
        QVERIFY2(second.waitPayload("hello"), second.payload.constData());
        second.send("welcome");
        QVERIFY2(again.waitPayload("welcome"), again.payload.constData());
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
        QTRY_VERIFY(b.link()->channel().serving());
        QVERIFY(a.openQuiet());
        QCOMPARE(a.module(), module);
        QCOMPARE(a.ask("d7efd7f4", 12), QByteArray("d7ef433025433025d7f41234"));
        a.send("again");
        QVERIFY2(b.waitPayload("again"), b.payload.constData());
    }

    // When nobody can take over, the module says so once and works alone with its addresses.
    void channelLostOnce() {
        auto first = std::make_unique<Station>(target());
        Station second(target());
        QVERIFY(first->openQuiet());
        QVERIFY(second.openQuiet());
        QVERIFY(m_runtime->remove()); // no folder left to serve the channel from
        first.reset();
        QTRY_VERIFY(second.link()->channel().alone());
        for (int i = 0; i < 5; ++i)
            second.send("into the void");
        QCOMPARE(second.ask("d7f4d7e3", 8), QByteArray("d7f45678d7e31234"));
        QTest::qWait(100);
        QCOMPARE(second.notices->size(), 1);
        const QString notice = second.noticeTexts().first();
        QVERIFY2(notice.contains(channel()) && notice.contains(QStringLiteral("独自工作")),
                 qPrintable(notice));
        QVERIFY(second.comm.PortOpen());
        QCOMPARE(second.portsLost, 0);
        QVERIFY(second.payload.isEmpty());
    }

    // A tool that died left its socket behind: the next one serves in its place.
    void socketOfAGoneTool() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(socketPath()));

        Station a(target());
        Station b(target());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        QVERIFY(a.link()->channel().serving());
        QVERIFY(a.notices->isEmpty());
        a.send("found");
        QVERIFY2(b.waitPayload("found"), b.payload.constData());
    }

    void withoutRuntimeFolder_data() {
        QTest::addColumn<int>("folderMode"); // of a folder already there; 0: none
        QTest::addColumn<bool>("used");
        QTest::newRow("made") << 0 << true;
        QTest::newRow("private") << 0700 << true;
        QTest::newRow("open to others") << 0755 << false;
    }

    // Without XDG_RUNTIME_DIR the socket goes in a folder of the user's own under the temporary
    // folder, and the module says so; a folder others can enter is refused.
    void withoutRuntimeFolder() {
        QFETCH(int, folderMode);
        QFETCH(bool, used);
        qunsetenv("XDG_RUNTIME_DIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_runtime->path()));
        const auto restore =
            qScopeGuard([&] { oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp); });
        const QString folder = m_runtime->filePath(QStringLiteral("radiodemo-%1").arg(getuid()));
        if (folderMode) {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        }
        Station a(target());
        Station b(target());
        QVERIFY(a.openQuiet());
        QVERIFY(b.openQuiet());
        a.send("ping");
        QCOMPARE(a.notices->size(), 1);
        const QString notice = a.noticeTexts().first();
        if (used) {
            QVERIFY2(notice.contains(QStringLiteral("XDG_RUNTIME_DIR 未设置")) &&
                         notice.contains(folder),
                     qPrintable(notice));
            QVERIFY(QFile::exists(folder + QStringLiteral("/radiodemo-air-") + channel()));
            QVERIFY2(b.waitPayload("ping"), b.payload.constData());
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        } else {
            QVERIFY2(notice.contains(QStringLiteral("独自工作")) && notice.contains(folder),
                     qPrintable(notice));
            QVERIFY(a.link()->channel().alone());
            QTest::qWait(100);
            QVERIFY(b.payload.isEmpty());
        }
    }
};

QTEST_MAIN(TestAirNetwork)
#include "tst_airnetwork.moc"
