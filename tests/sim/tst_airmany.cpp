#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "support/airengines.h"
#include "support/airtally.h"

#include <QFile>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBaud = 115200;

// A module of this process: its link, and what it heard.
struct Member {
    explicit Member(const QString &target) {
        link = std::make_unique<AirLink>(std::get<AirOptions>(readAirOptions(target.mid(4))));
        QObject::connect(link.get(), &RadioLink::heard, link.get(),
                         [this](const QByteArray &payload) { tally.hear(payload); });
        QObject::connect(link.get(), &RadioLink::notice, link.get(),
                         [this](const QString &text) { notices << text; });
        link->tune(QByteArray::fromHex("433000433000"));
        link->powerOn(kBaud);
    }
    std::unique_ptr<AirLink> link;
    AirTally tally;
    QStringList notices;
};

// Kilobytes of memory the process `pid` holds.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

// Many modules in several processes on one channel of a session bus of the test's own: modules
// killed and stopped among them, another user next to them.
class TestAirMany : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;

    static QString target() {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return QStringLiteral("sim:") + name + QStringLiteral("?dest=FFFF");
    }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
        m_bus->useAsSessionBus();
    }
    void cleanupTestCase() { m_bus.reset(); }

    void oneKilledMidBurst_data() {
        QTest::addColumn<int>("modules");
        QTest::newRow("12 modules") << 12;
        QTest::newRow("50 modules") << 50;
    }

    // One module's process is killed while it sends: every burst of every other sender still
    // reaches every module, in order, and nobody is told of a lost channel.
    void oneKilledMidBurst() {
        QFETCH(int, modules);
        constexpr int kBursts = 20;
        // The one killed sends slowly, so that it is killed with bursts still to send.
        auto victim = std::make_unique<AirModules>(target(), 1, 9600);
        AirModules others(target(), 2, kBaud);
        QVERIFY(victim->waitReady());
        QVERIFY(others.waitReady());
        std::vector<std::unique_ptr<Member>> members;
        members.reserve(size_t(modules));
        for (int i = 0; i < modules - 3; ++i)
            members.push_back(std::make_unique<Member>(target()));
        for (auto &member : members)
            QVERIFY(QTest::qWaitFor([&] { return member->link->ready(); }, 30000));
        const QByteArray victimId = victim->identities.first();

        victim->command("send 1000");
        QVERIFY(QTest::qWaitFor([&] { return members.front()->tally.next.value(victimId) >= 3; },
                                30000));
        others.command("send " + QByteArray::number(kBursts));
        for (auto &member : members)
            for (int k = 0; k < kBursts; ++k)
                member->link->transmit(numberedBurst(member->link->identity(), k));
        ::kill(pid_t(victim->pid()), SIGKILL);

        QList<QByteArray> senders = others.identities;
        for (auto &member : members)
            senders << airHex(member->link->identity());
        for (auto &member : members) {
            const auto heardAll = [&] {
                for (const QByteArray &sender : senders)
                    if (sender != airHex(member->link->identity()) &&
                        member->tally.next.value(sender) < kBursts)
                        return false;
                return true;
            };
            QVERIFY2(QTest::qWaitFor(heardAll, 60000), member->tally.text().constData());
            QCOMPARE(member->tally.outOfOrder, 0);
            QVERIFY2(member->notices.isEmpty(), qPrintable(member->notices.join(u'\n')));
        }
        const QMap<QByteArray, QByteArray> reports = others.report();
        QCOMPARE(reports.size(), 2);
        for (auto it = reports.cbegin(); it != reports.cend(); ++it) {
            QVERIFY2(it.value().contains("out-of-order=0"), it.value().constData());
            for (const QByteArray &sender : senders)
                if (sender != it.key())
                    QVERIFY2(it.value().contains(sender + '=' + QByteArray::number(kBursts)),
                             (it.key() + ": " + it.value()).constData());
        }
        QVERIFY2(others.notices.isEmpty(), others.notices.join('\n').constData());
    }

    // One module floods the channel for 10 s while another is stopped: the rest keep hearing each
    // other, and no process, the bus daemon's included, grows without bound.
    void floodWhileOneIsStopped() {
        AirModules flooder(target(), 1, kBaud);
        AirModules stopped(target(), 1, kBaud);
        QVERIFY(flooder.waitReady());
        QVERIFY(stopped.waitReady());
        Member a(target());
        Member b(target());
        QVERIFY(QTest::qWaitFor([&] { return a.link->ready() && b.link->ready(); }, 30000));
        const qint64 daemonBefore = residentKb(m_bus->pid());
        const qint64 selfBefore = residentKb(getpid());
        const qint64 stoppedBefore = residentKb(stopped.pid());

        ::kill(pid_t(stopped.pid()), SIGSTOP);
        flooder.command("flood 1000");
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (clock.elapsed() < 10000) {
            a.link->transmit(numberedBurst(a.link->identity(), sent));
            b.link->transmit(numberedBurst(b.link->identity(), sent));
            ++sent;
            QTest::qWait(100);
        }
        const QByteArray aId = airHex(a.link->identity());
        const QByteArray bId = airHex(b.link->identity());
        QVERIFY2(QTest::qWaitFor([&] { return b.tally.next.value(aId) == sent; }, 30000),
                 b.tally.text().constData());
        QVERIFY2(QTest::qWaitFor([&] { return a.tally.next.value(bId) == sent; }, 30000),
                 a.tally.text().constData());
        QCOMPARE(a.tally.outOfOrder, 0);
        QCOMPARE(b.tally.outOfOrder, 0);
        const qint64 daemonDuring = residentKb(m_bus->pid());
        const qint64 selfDuring = residentKb(getpid());
        flooder.command("quit");
        ::kill(pid_t(stopped.pid()), SIGCONT);
        // Woken, it takes what was held for it, within its own bound.
        QCOMPARE(stopped.report().size(), 1);
        const qint64 stoppedAfter = residentKb(stopped.pid());

        // 10 s of the flood on the air at 115200 baud is 1.2 MB; what the bus holds for the
        // stopped module is at most that, and each module holds at most its bound of bursts.
        constexpr qint64 kBoundKb = 48LL * 1024;
        qInfo("resident kB: bus daemon %lld -> %lld, this process %lld -> %lld, stopped module "
              "%lld -> %lld",
              daemonBefore, daemonDuring, selfBefore, selfDuring, stoppedBefore, stoppedAfter);
        QVERIFY(daemonBefore > 0 && selfBefore > 0 && stoppedBefore > 0);
        QVERIFY(daemonDuring - daemonBefore < kBoundKb);
        QVERIFY(selfDuring - selfBefore < kBoundKb);
        QVERIFY(stoppedAfter - stoppedBefore < kBoundKb);
    }

    // A module another user runs, pointed at this user's bus, is turned away by the bus daemon;
    // a bus another user runs, this user's module will not use. Nothing of theirs is heard here.
    void anotherUsersBusNeverReached() {
        const int other = otherUser();
        if (other < 0)
            QSKIP("needs root, to run a process as another user (nobody)");
        Member here(target());
        QVERIFY(QTest::qWaitFor([&] { return here.link->ready(); }, 30000));

        AirModules intruder(target(), 1, kBaud, other);
        QVERIFY(intruder.waitReady());
        QVERIFY(QTest::qWaitFor([&] { return !intruder.notices.isEmpty(); }));
        QVERIFY2(intruder.notices.first().contains("独自工作"),
                 intruder.notices.first().constData());

        // That user's own bus, open to anyone, with its module on it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile config(folder.filePath(QStringLiteral("open.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</"
                     "listen><auth>EXTERNAL</auth><allow_anonymous/>"
                     "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther | QFile::WriteOwner);
        QFile::setPermissions(config.fileName(), QFile::ReadOwner | QFile::ReadOther);
        BusDaemon theirs(config.fileName(), other);
        QVERIFY2(theirs.isRunning(), "the other user's dbus-daemon did not start");
        theirs.useAsSessionBus();
        AirModules theirModule(target(), 1, kBaud, other);
        QVERIFY(theirModule.waitReady());
        QVERIFY2(theirModule.notices.isEmpty(), theirModule.notices.join('\n').constData());
        Member lured(target());
        m_bus->useAsSessionBus();
        QVERIFY(QTest::qWaitFor([&] { return lured.link->ready(); }));
        QVERIFY(lured.link->channel().alone());
        QCOMPARE(lured.notices.size(), 1);
        QVERIFY2(lured.notices.first().contains(QStringLiteral("另一个用户")),
                 qPrintable(lured.notices.first()));

        intruder.command("send 5");
        theirModule.command("send 5");
        QTest::qWait(500);
        QVERIFY2(here.tally.next.isEmpty(), here.tally.text().constData());
        QVERIFY2(lured.tally.next.isEmpty(), lured.tally.text().constData());
    }
};

QTEST_GUILESS_MAIN(TestAirMany)
#include "tst_airmany.moc"
