/*
 * Puts two modules of this process on one channel, takes the MQTT broker or bus daemon behind it
 * away during a send, brings it back, and checks that the bytes arrived or were reported lost.
 * Member collects what a link emits, Partition can isolate a broker in a network namespace, and
 * sendThrough makes the traffic and triggers the outage. Both members must have joined before the
 * engine goes. Waiting is done with Qt Test's waits, which run the event loop, since the links'
 * signals could not all be handled if the test blocked. Bytes are compared first, then the notices
 * and log lines.
 */
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "sim/brokerchannel.h"
#include "support/airengines.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kBaud = 115200;
// At one burst every 100 ms the send takes about 4 s, which is less than the shortest outage in
// brokerAway_data, so it ends while the engine is still away.
constexpr int kBursts = 40;
constexpr int kBurstBytes = 50; // 2 000 bytes in all
constexpr int kBurstEveryMs = 100;
// Bursts count from 0, so eleven of them (550 bytes) are handed over before the outage and the
// other 29 fall into it.
constexpr int kOutageFrom = 10; // the burst after which the engine goes away

// Four digits and 46 equal letters: burst 27 is "0027" followed by B's, as 27 % 26 is 1. A
// missing, repeated or swapped burst therefore shows in a plain comparison of the bytes.
QByteArray burstOf(int number) {
    return QByteArray::number(number).rightJustified(4, '0') +
           QByteArray(kBurstBytes - 4, char('A' + number % 26));
}

// A module of this process on a channel, with what it heard and what it was told.
struct Member {
    // The connections below capture `this`, so a Member has to stay where it was built and must
    // not be moved.
    explicit Member(const QString &target) {
        // Drops the leading "sim:", which `target` must have. std::get throws if the rest is not a
        // valid channel text.
        const auto read = readAirOptions(target.mid(4));
        link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        QObject::connect(link.get(), &RadioLink::heard, link.get(),
                         [this](const QByteArray &payload) { heard += payload; });
        QObject::connect(link.get(), &RadioLink::notice, link.get(),
                         [this](const QString &text) { notices << text; });
        QObject::connect(link.get(), &RadioLink::channelNote, link.get(),
                         [this](const QString &line) { logLines << line; });
        // Tuning and power come after the connections, so that nothing the link emits on starting
        // up is missed. Every Member gets the same tuning and baud rate.
        link->tune(QByteArray::fromHex("433000433000"));
        link->powerOn(kBaud);
    }
    // Runs the event loop until the link is up and no longer alone on its channel, and gives false
    // after 20 s. alone() can turn true again later: beyondTheHeldBound uses that to see that the
    // broker's death was noticed.
    bool waitJoined() {
        return QTest::qWaitFor([&] { return link->ready() && !link->channel().alone(); }, 20000);
    }
    std::unique_ptr<AirLink> link;
    QByteArray heard;
    QStringList notices;
    QStringList logLines;
};

// Succeeds only if the program started, ended within 30 s, did not crash and returned 0. Error
// output is merged in, so `output` can explain a failure.
bool run(const QStringList &command, QString *output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    // A program that cannot be started makes waitForFinished false. The exit status is tested
    // before the code because the code means nothing after a crash.
    const bool ok = process.waitForFinished(30000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// A network namespace joined to this one by a veth pair; nftables in it drops every packet
// while cut.
class Partition {
public:
    // A constructor cannot report by return value, so the first failing step is kept in m_problem
    // and the rest are left out. The caller must look at problem() before using the object.
    Partition() {
        const qint64 pid = QCoreApplication::applicationPid();
        // The process number keeps runs at the same time from sharing names. The prefixes are
        // short because Linux limits interface names to 15 characters.
        m_netns = QStringLiteral("rdtest-%1").arg(pid);
        m_hostSide = QStringLiteral("rdh%1").arg(pid);
        const QString nsSide = QStringLiteral("rdn%1").arg(pid);
        // Spreads runs over different subnets. For process 12345 the middle octets are 200 + 45 =
        // 245 and 246 % 250 = 246. The remainders keep them within 200 to 249 and 0 to 249.
        const QString subnet = QStringLiteral("10.%1.%2.").arg(200 + pid % 50).arg(pid / 50 % 250);
        m_address = subnet + u'2';
        const QString ip = QStringLiteral("ip");
        const QStringList inside{ip, QStringLiteral("netns"), QStringLiteral("exec"), m_netns};
        // The order matters. The namespace must exist before one end of the pair can move into it,
        // and that end gets its address only after the move, because an interface loses its
        // addresses when it changes namespace. A /30 has room for just these two ends.
        const QList<QStringList> steps{
            {ip, QStringLiteral("netns"), QStringLiteral("add"), m_netns},
            {ip, QStringLiteral("link"), QStringLiteral("add"), m_hostSide, QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), nsSide},
            {ip, QStringLiteral("link"), QStringLiteral("set"), nsSide, QStringLiteral("netns"),
             m_netns},
            {ip, QStringLiteral("addr"), QStringLiteral("add"), subnet + QStringLiteral("1/30"),
             QStringLiteral("dev"), m_hostSide},
            {ip, QStringLiteral("link"), QStringLiteral("set"), m_hostSide, QStringLiteral("up")},
            inside + QStringList{ip, QStringLiteral("addr"), QStringLiteral("add"),
                                 m_address + QStringLiteral("/30"), QStringLiteral("dev"), nsSide},
            inside + QStringList{ip, QStringLiteral("link"), QStringLiteral("set"), nsSide,
                                 QStringLiteral("up")},
        };
        for (const QStringList &step : steps) {
            QString output;
            if (!run(step, &output)) {
                m_problem = step.join(u' ') + QStringLiteral(": ") + output.trimmed();
                return;
            }
        }
        // Looks in /usr/sbin as well because an ordinary user's PATH often leaves it out. Without
        // nft the pair would work, but cut() could not.
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin")})
                .isEmpty())
            m_problem =
                QStringLiteral("nft is not installed (scripts/deps test installs nftables)");
    }
    // Runs even if the constructor stopped halfway, so failures are ignored. Removing the
    // namespace normally takes the veth pair with it; the second command covers a setup that
    // failed before the peer was moved.
    ~Partition() {
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), m_netns});
        run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("del"), m_hostSide});
    }
    QString problem() const { return m_problem; }
    QString netns() const { return m_netns; }
    QString address() const { return m_address; }
    // Dropping in both directions leaves the connection open but silent: neither side gets a close
    // or a reset, unlike when the broker is killed.
    bool cut() {
        return nft(QStringLiteral("add table inet rdcut\n"
                                  "add chain inet rdcut in { type filter hook input priority 0; "
                                  "policy drop; }\n"
                                  "add chain inet rdcut out { type filter hook output priority 0; "
                                  "policy drop; }\n"));
    }
    // Deleting the table takes both chains and their drop policy with it. There must have been a
    // cut() before, as nft fails on a table that does not exist.
    bool heal() { return nft(QStringLiteral("delete table inet rdcut\n")); }

private:
    // The script goes in through standard input, and nft applies a whole file as one transaction,
    // so there is no moment with only one direction cut.
    bool nft(const QString &script) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), m_netns,
                       QStringLiteral("nft"), QStringLiteral("-f"), QStringLiteral("-")});
        process.write(script.toUtf8());
        // nft reads up to the end of its input; without this it would keep waiting and the call
        // would run into the 30 s limit.
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitCode() == 0;
    }
    QString m_netns;
    QString m_hostSide;
    QString m_address;
    QString m_problem;
};

// What a notice says that cannot be true of an outage that lost nothing, or is not in Chinese.
QString untrue(const QString &notice) {
    // Gives the first phrase found, for the failure message, or an empty string when the notice is
    // acceptable.
    for (const char *phrase : {"Success", "Unknown", "Invalid", "没有模块收到", "已丢弃"})
        if (notice.contains(QString::fromUtf8(phrase)))
            return QString::fromUtf8(phrase);
    return {};
}

} // namespace

// A 2 000-byte send while the channel's engine goes away and comes back: every byte arrives, in
// order, or the window is told how many did not; the outage and the return are told each time,
// and the session log gets a line for each.
class TestAirOutage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    // Function, process and row together keep tests from meeting on one channel. It has to be
    // called from within the running test, and checkTold calls it again to get the same name.
    static QString channel() {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        // Row names contain spaces and other characters that a channel name may not have:
        // "partition 6 s" becomes "partition_6_s". Names must also stay within 64 characters,
        // which limits how long a row name can be.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return name;
    }

    // Sends the 2 000 bytes, calling `away` after burst `from` (before the first: -1).
    static void sendThrough(Member &sender, const std::function<void()> &away, QByteArray *sent,
                            int from = kOutageFrom) {
        // With -1 the engine is gone before the first burst, so the entire send is made during the
        // outage.
        if (from < 0)
            away();
        for (int number = 0; number < kBursts; ++number) {
            const QByteArray burst = burstOf(number);
            // Every burst given to the link is also recorded in `sent`, whether or not it gets
            // through, so that the caller has the full sequence to compare with.
            sender.link->transmit(burst);
            *sent += burst;
            // No event loop runs between transmit and `away`, so this burst may still be on its
            // way inside the process when the engine goes.
            if (number == from)
                away();
            QTest::qWait(kBurstEveryMs);
        }
    }

    // The two ends' notices, once the bytes are in: an outage told is followed by its return,
    // nothing claims a loss there was not, and the log has a line for each.
    static void checkTold(const Member &member, const QString &reason) {
        // The checks below return from this function only. A failure marks the test as failed, but
        // the caller carries on.
        const QString all = member.notices.join(u'\n');
        for (const QString &notice : member.notices)
            QVERIFY2(untrue(notice).isEmpty(), qPrintable(notice));
        // A given reason means that the outage must have been noticed, so at least its start and
        // its return are expected.
        if (!reason.isEmpty()) {
            QVERIFY2(member.notices.size() >= 2, qPrintable(all));
            QVERIFY2(member.notices.first().contains(reason), qPrintable(all));
        }
        // Without a required reason, silence is a valid outcome: the connection may have outlived
        // the outage.
        if (member.notices.isEmpty())
            return;
        QVERIFY2(member.notices.last().contains(QStringLiteral("已恢复")), qPrintable(all));
        QCOMPARE(member.logLines.size(), member.notices.size());
        QVERIFY2(member.logLines.first().startsWith(QStringLiteral("信道中断 ") + channel()),
                 qPrintable(member.logLines.first()));
        QVERIFY2(member.logLines.last().startsWith(QStringLiteral("信道恢复 ") + channel()),
                 qPrintable(member.logLines.last()));
    }

private slots:
    // Runs before each data row, so a broker does not find files that an earlier one left.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }
    // Runs after the test function has returned and its broker and members are gone, so the folder
    // is no longer in use.
    void cleanup() { m_folder.reset(); }

    void brokerAway_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("outageMs");
        QTest::addColumn<QString>("reason"); // the sender's first notice says it; empty: any
        QTest::addColumn<int>("from");       // the burst after which it goes; -1 before the send
        // When a process ends, the system closes its connections, so the sender learns at once
        // that the other side has gone. This and the next row expect that reason.
        QTest::newRow("killed and restarted")
            << QStringLiteral("kill") << 5000 << QStringLiteral("对方") << kOutageFrom;
        QTest::newRow("stopped by its service")
            << QStringLiteral("term") << 5000 << QStringLiteral("对方") << kOutageFrom;
        // A stopped process keeps its connections open and says nothing, so only the missing
        // heartbeat can reveal it. The outage has to be longer than the keep-alive for that.
        QTest::newRow("SIGSTOP 20 s")
            << QStringLiteral("sigstop") << 20000 << QStringLiteral("心跳") << kOutageFrom;
        // Shorter than the keep-alive: TCP carries it over, or the break is told.
        QTest::newRow("partition 6 s")
            << QStringLiteral("partition") << 6000 << QString() << kOutageFrom;
        // The send takes about 4 s and the cut lasts 6 s, so no burst is sent over a working
        // connection.
        QTest::newRow("send started during a partition")
            << QStringLiteral("partition") << 6000 << QString() << -1;
        QTest::newRow("partition 20 s")
            << QStringLiteral("partition") << 20000 << QStringLiteral("心跳") << kOutageFrom;
    }

    void brokerAway() {
        QFETCH(QString, how);
        QFETCH(int, outageMs);
        QFETCH(QString, reason);
        QFETCH(int, from);
        // Declared before the broker so that it is destroyed after it: the broker may be running
        // inside this namespace.
        std::unique_ptr<Partition> partition;
        MqttBroker broker(m_folder->path(), QStringLiteral("allow_anonymous true"));
        if (how == QLatin1String("partition")) {
            // Setting up a namespace needs rights and tools that a machine may not have, so a
            // problem skips the row instead of failing it.
            partition = std::make_unique<Partition>();
            if (!partition->problem().isEmpty())
                QSKIP(qPrintable(QStringLiteral("no network namespace for the partition: ") +
                                 partition->problem()));
            broker.runIn(partition->netns(), partition->address());
        }
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // The address is read only after the broker has started, and both members get the same
        // target.
        const QString target = QStringLiteral("sim:%1@%2:%3?dest=FFFF")
                                   .arg(channel(), broker.host())
                                   .arg(broker.port());
        Member sender(target);
        Member receiver(target);
        QVERIFY(sender.waitJoined());
        QVERIFY(receiver.waitJoined());

        QByteArray sent;
        const auto pid = pid_t(broker.pid());
        QElapsedTimer awaySince;
        // The clock starts when the engine goes and not when the send begins, so the outage length
        // means the same for every value of `from`.
        const auto away = [&] {
            awaySince.start();
            if (how == QLatin1String("kill"))
                broker.kill();
            else if (how == QLatin1String("term"))
                broker.stop();
            else if (how == QLatin1String("sigstop"))
                QCOMPARE(::kill(pid, SIGSTOP), 0);
            else
                QVERIFY(partition->cut());
        };
        // Covers an early return by a failed check: a stopped process does not act on an ordinary
        // termination signal until it is continued. Being declared after the broker, it runs
        // before the broker is destroyed. A second SIGCONT does no harm.
        auto resume = qScopeGuard([&] {
            if (how == QLatin1String("sigstop"))
                ::kill(pid, SIGCONT);
        });
        sendThrough(sender, away, &sent, from);
        // Part of the outage has passed during the send: after burst 10 about 3 s are gone, so a 5
        // s outage waits about 2 s more. The lower bound of 0 covers a send that took longer than
        // the outage.
        QTest::qWait(int(std::max<qint64>(0, outageMs - awaySince.elapsed())));
        // The members still hold their first target, so the broker has to return at the same host
        // and port for them to find it.
        if (how == QLatin1String("kill") || how == QLatin1String("term"))
            QVERIFY2(broker.start(), qPrintable(broker.log()));
        else if (how == QLatin1String("sigstop"))
            QCOMPARE(::kill(pid, SIGCONT), 0);
        else
            QVERIFY(partition->heal());

        // Waits for at least the right number of bytes; the exact comparison that follows then
        // catches wrong order and repeats.
        QVERIFY2(QTest::qWaitFor([&] { return receiver.heard.size() >= sent.size(); }, 90000),
                 qPrintable(QStringLiteral("%1 of %2 bytes; sender told: %3")
                                .arg(receiver.heard.size())
                                .arg(sent.size())
                                .arg(sender.notices.join(u'\n'))));
        QCOMPARE(receiver.heard, sent);
        // An outage and its return make two notices, so an odd count means that a return is still
        // to be told. None at all also passes.
        QVERIFY(QTest::qWaitFor(
            [&] { return sender.notices.size() % 2 == 0 && receiver.notices.size() % 2 == 0; }));
        // Only the sender is held to the row's reason. The receiver may notice the outage in
        // another way, or not at all.
        checkTold(sender, reason);
        checkTold(receiver, QString());
        // Nothing more held.
        const auto &channel = static_cast<const BrokerChannel &>(sender.link->channel());
        // Polled, since the last held burst may be let go a little after the receiver has its
        // bytes.
        QTRY_COMPARE(channel.heldBursts(), qsizetype(0));
        QCOMPARE(channel.droppedWhileHeld(), qint64(0));
    }

    // More than the bound sent while the broker is away: the bursts beyond it are dropped, the
    // window says so when it begins and counts them when the broker is back, and what was held
    // arrives; held, told dropped and arrived add up to what was sent.
    void beyondTheHeldBound() {
        MqttBroker broker(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        const QString target =
            QStringLiteral("sim:%1@127.0.0.1:%2?dest=FFFF").arg(channel()).arg(broker.port());
        Member sender(target);
        Member receiver(target);
        QVERIFY(sender.waitJoined());
        QVERIFY(receiver.waitJoined());
        broker.kill();
        // The counts below are exact, so nothing may be sent before the sender has noticed that
        // the broker is gone.
        QVERIFY(QTest::qWaitFor([&] { return sender.link->channel().alone(); }));
        // Exactly 500 bursts too many. Each must be four bytes, which holds up to 10000 bursts,
        // since rightJustified pads but does not cut; `held` and the 2000 bytes in the notice rest
        // on that.
        constexpr int kSent = BrokerChannel::kMaxHeldBursts + 500;
        QByteArray sent;
        // sentBursts() keeps counting without a broker, so it can pace the loop: at 512 the wait
        // lasts until bursts 0 to 511 have left the module's queue.
        for (int number = 0; number < kSent; ++number) {
            // Within what the module's own air queue holds.
            if (number % 512 == 0)
                QVERIFY(QTest::qWaitFor([&] { return sender.link->sentBursts() == number; }));
            const QByteArray burst = QByteArray::number(number).rightJustified(4, '0');
            sender.link->transmit(burst);
            sent += burst;
        }
        QVERIFY(QTest::qWaitFor([&] { return sender.link->sentBursts() == kSent; }));
        const auto &channel = static_cast<const BrokerChannel &>(sender.link->channel());
        // The store is full to its limit, and the remainder, 500, is counted as dropped.
        QCOMPARE(channel.heldBursts(), qsizetype(BrokerChannel::kMaxHeldBursts));
        QCOMPARE(channel.droppedWhileHeld(), qint64(kSent - BrokerChannel::kMaxHeldBursts));
        // The first notice is the outage and the second the reached limit. Five hundred drops add
        // one notice, not one each.
        QVERIFY2(sender.notices.size() == 2 &&
                     sender.notices[1].contains(QStringLiteral("已达上限")),
                 qPrintable(sender.notices.join(u'\n')));
        QVERIFY(sender.logLines.size() == 2 &&
                sender.logLines[1].startsWith(QStringLiteral("信道丢弃 ")));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // The oldest bursts are kept and the newest dropped, so what arrives is the beginning of
        // `sent`, four bytes per held burst.
        const qsizetype held = qsizetype(BrokerChannel::kMaxHeldBursts) * 4;
        QVERIFY2(QTest::qWaitFor([&] { return receiver.heard.size() >= held; }, 60000),
                 qPrintable(QString::number(receiver.heard.size())));
        QCOMPARE(receiver.heard, sent.left(held));
        // The return is told as a third notice, which carries both totals: what was held and what
        // was dropped.
        QVERIFY(QTest::qWaitFor([&] { return sender.notices.size() == 3; }));
        const QString back = sender.notices[2];
        QVERIFY2(
            back.contains(QStringLiteral("暂存的 %1 个数据包（%2 字节）")
                              .arg(BrokerChannel::kMaxHeldBursts)
                              .arg(held)) &&
                back.contains(QStringLiteral("暂存已满时发出的 500 个数据包（2000 字节）已丢弃")),
            qPrintable(back));
        QTRY_COMPARE(channel.heldBursts(), qsizetype(0));
    }

    // The bus daemon killed mid-send and started again at its address: the modules join again,
    // say so, and every byte either arrives or is counted in what the window is told.
    void busRestarted() {
        BusDaemon bus;
        QVERIFY2(bus.isRunning(), "dbus-daemon did not start");
        // As a user's session bus address is: the place, not the guid of one daemon's run.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().section(u',', 0, 0).toUtf8());
        const QString target = QStringLiteral("sim:") + channel() + QStringLiteral("?dest=FFFF");
        // Built only after the variable is set, because the session bus address is taken from the
        // environment. The target has no @, so it leads to the bus and not to a broker.
        Member sender(target);
        Member receiver(target);
        QVERIFY(sender.waitJoined());
        QVERIFY(receiver.waitJoined());
        QByteArray sent;
        sendThrough(
            sender, [&] { bus.kill(); }, &sent);
        // The daemon stays away until the sender has reported the outage, so that a quick restart
        // cannot hide it.
        QVERIFY(QTest::qWaitFor([&] { return !sender.notices.isEmpty(); }));
        QVERIFY(bus.start());
        QVERIFY(QTest::qWaitFor(
            [&] { return sender.notices.size() >= 2 && receiver.notices.size() >= 2; }, 60000));
        for (Member *member : {&sender, &receiver}) {
            const QString all = member->notices.join(u'\n');
            // Exactly two: the outage and the return are each told once, even if joining again
            // took several attempts.
            QCOMPARE(member->notices.size(), 2);
            QVERIFY2(member->notices[0].contains(QStringLiteral("独自工作")), qPrintable(all));
            QVERIFY2(member->notices[1].contains(QStringLiteral("已恢复")) &&
                         member->notices[1].contains(QStringLiteral("重新连上会话总线")),
                     qPrintable(all));
            QCOMPARE(member->logLines.size(), 2);
            QVERIFY(member->logLines[0].startsWith(QStringLiteral("信道中断 ")));
            QVERIFY(member->logLines[1].startsWith(QStringLiteral("信道恢复 ")));
        }
        // What the sender says was lost is what did not arrive, to the byte but for the burst
        // the daemon may have taken as it died (the bus acknowledges nothing).
        const QRegularExpression counted(
            QStringLiteral("(\\d+) 个数据包（(\\d+) 字节）没有模块收到"));
        // The second group is the number of bytes. Without a match the loss counts as 0, which the
        // last check on lostBytes then rejects.
        const QRegularExpressionMatch told = counted.match(sender.notices[1]);
        const qint64 lostBytes = told.hasMatch() ? told.captured(2).toLongLong() : 0;
        // What arrived must be an unbroken beginning of what was sent, so a gap or a changed order
        // fails even if the totals agree.
        QVERIFY2(sent.startsWith(receiver.heard), receiver.heard.constData());
        // If bursts 0 to 10 arrived, 550 + 1450 told lost make the 2000 sent. If the dying daemon
        // swallowed burst 10, 500 + 1450 = 1950, which is exactly the lowest sum allowed.
        QVERIFY2(receiver.heard.size() + lostBytes >= sent.size() - kBurstBytes,
                 qPrintable(QStringLiteral("%1 arrived, %2 told lost, of %3; told: %4")
                                .arg(receiver.heard.size())
                                .arg(lostBytes)
                                .arg(sent.size())
                                .arg(sender.notices[1])));
        // The send went on for about 3 s without a daemon, so a report of no loss would be wrong
        // here.
        QVERIFY2(lostBytes > 0, qPrintable(sender.notices[1]));
        // On the channel again: a later send arrives whole.
        const QByteArray before = receiver.heard;
        // Only the bytes after `before` are compared, so the earlier losses do not disturb this
        // check.
        sender.link->transmit("after the restart");
        QVERIFY(QTest::qWaitFor([&] { return receiver.heard.size() > before.size(); }));
        QCOMPARE(receiver.heard.mid(before.size()), QByteArray("after the restart"));
    }
};

// A QCoreApplication is enough: the links and the child processes need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestAirOutage)
#include "tst_airoutage.moc"
