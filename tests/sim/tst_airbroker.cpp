/*
 * Runs simulated radio modules against a mosquitto that each test starts itself, and checks what
 * they hear and what they tell the user. Modules live either in child processes (AirModules) or in
 * this one (Member); those given the same target string meet on one channel. A test starts the
 * broker first, because the target holds its port, then waits for modules to join before sending
 * numbered bursts, whose numbers show loss, repeats and order. Broker settings, passwords and
 * certificates go into a temporary folder made anew for each data row.
 */
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "support/airengines.h"
#include "support/airtally.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBaud = 115200;

// A module of this process on a broker's channel, and the numbers it heard from each sender.
struct Member {
    // The target must begin with "sim:", which mid(4) cuts off before the options are read.
    // Options that cannot be read make std::get throw, so a mistyped target ends the test here.
    explicit Member(const QString &target) {
        const auto read = readAirOptions(target.mid(4));
        link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        // This lambda and the next hold `this`, so a Member must stay where it was built: a moved
        // one would leave them writing to the old object.
        QObject::connect(link.get(), &RadioLink::heard, link.get(),
                         [this](const QByteArray &payload) {
                             tally.hear(payload);
                             // A payload may carry several bursts joined together. From "7:4;7:5;"
                             // the split gives "7:4", "7:5" and an empty tail, which is skipped;
                             // the text after the colon gives 4 and 5.
                             for (const QByteArray &burst : payload.split(';'))
                                 if (!burst.isEmpty())
                                     numbers << burst.mid(burst.indexOf(':') + 1).toInt();
                         });
        QObject::connect(link.get(), &RadioLink::notice, link.get(),
                         [this](const QString &text) { notices << text; });
        // Tuned and powered on only after both signals are connected, so that nothing heard or
        // noticed early is missed.
        link->tune(QByteArray::fromHex("433000433000"));
        link->powerOn(kBaud);
    }
    // alone() ends with the connection to the broker, not with the arrival of a second module:
    // password() and tls() wait here while their peer is still the only one. ready() would not do
    // by itself, as a refused module is ready too.
    bool waitJoined() {
        return QTest::qWaitFor([&] { return link->ready() && !link->channel().alone(); }, 20000);
    }
    std::unique_ptr<AirLink> link;
    AirTally tally;
    // In order of arrival and without the sender, so the numbers can be checked for order only
    // while a single other module sends.
    QList<int> numbers;
    QStringList notices;
};

// True only for a program that started, ended by itself within 30 s and returned 0. Its output is
// dropped, so a failure shows just as false. Arguments may name files relative to `folder`.
bool run(const QString &program, const QStringList &arguments, const QString &folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

// Modules on a channel through a real mosquitto on a loopback port, with a configuration of the
// test's own.
class TestAirBroker : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    // Called again within one data row, this gives the same channel name, so the modules meet; the
    // pid and the row's tag keep other runs and rows apart. Row "2 tools" of toolsTalk() in
    // process 4321 gives "toolsTalk-4321-2_tools".
    QString target(const MqttBroker &broker, const QString &options = QString()) const {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        // The tag is null in a test without data rows, such as brokerRestarted().
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        // The options are filled in last, so a % within them is not taken for a placeholder.
        return QStringLiteral("sim:%1@127.0.0.1:%2?dest=FFFF%3")
            .arg(name)
            .arg(broker.port())
            .arg(options);
    }
    QString file(const QString &name) const { return m_folder->filePath(name); }

private slots:
    // QtTest calls this before each data row, so no row finds the passwords or keys of another.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }
    // By now the test function has returned and its local broker and modules are destroyed, so the
    // folder is not removed while they still use it.
    void cleanup() { m_folder.reset(); }

    void toolsTalk_data() {
        QTest::addColumn<int>("tools");
        QTest::newRow("2 tools") << 2;
        QTest::newRow("12 tools") << 12;
    }

    // Tools in processes of their own: every burst of each reaches every other, in order.
    void toolsTalk() {
        QFETCH(int, tools);
        MqttBroker broker(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        std::vector<std::unique_ptr<AirModules>> processes;
        processes.reserve(size_t(tools));
        // All processes are started before the first is waited for, so that they come up side by
        // side.
        for (int i = 0; i < tools; ++i)
            processes.push_back(std::make_unique<AirModules>(target(broker), 1, kBaud));
        QByteArrayList identities;
        for (auto &process : processes) {
            QVERIFY(process->waitReady());
            identities << process->identities;
        }
        // Reports count bursts by sender identity, so two tools sharing one would blur the counts
        // below.
        QCOMPARE(QSet<QByteArray>(identities.begin(), identities.end()).size(), tools);
        // Sent only once every tool is ready: a burst that went out earlier could miss a tool
        // still joining.
        for (auto &process : processes)
            process->command("send 10");
        for (auto &process : processes) {
            const QByteArray self = process->identities.first();
            // Each poll asks for a fresh report and looks for "=10" after every other identity.
            // With 12 tools, that is 11 senders and 110 bursts for each to hear.
            const auto heardAll = [&] {
                const QByteArray report = process->report().value(self);
                for (const QByteArray &other : identities)
                    if (other != self && !report.contains(other + "=10"))
                        return false;
                return true;
            };
            QVERIFY2(QTest::qWaitFor(heardAll, 30000), process->reports.value(self).constData());
            QVERIFY(process->reports.value(self).contains("out-of-order=0"));
            QVERIFY2(process->notices.isEmpty(), process->notices.join('\n').constData());
        }
    }

    // The broker goes away mid-burst and comes back: the modules say so, and that it is back,
    // keep answering, and reconnect; every burst arrives, in order, and none twice.
    void brokerRestarted() {
        MqttBroker broker(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Member sender(target(broker));
        Member receiver(target(broker));
        QVERIFY(sender.waitJoined());
        QVERIFY(receiver.waitJoined());
        const uint16_t identity = sender.link->identity();
        int next = 0;
        QTimer bursts;
        // Numbers start at 0 and rise by one per burst, so `next` is also the count sent so far.
        // The timer keeps sending through the outage.
        QObject::connect(&bursts, &QTimer::timeout,
                         [&] { sender.link->transmit(numberedBurst(identity, next++)); });
        bursts.start(10);
        // Twenty bursts heard prove that traffic flows before the broker is stopped.
        QVERIFY(QTest::qWaitFor([&] { return receiver.numbers.size() >= 20; }));
        broker.stop();
        QTest::qWait(300);
        // The modules keep the port they were given at the start, so the broker has to come back
        // on the same one. At a burst every 10 ms, the 300 ms pause covers about 30 of them.
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        QVERIFY(QTest::qWaitFor(
            [&] { return !sender.link->channel().alone() && !receiver.link->channel().alone(); },
            30000));
        // Fifty more bursts after both modules are back show that live traffic flows again, beyond
        // what was held.
        const int firstAfter = next;
        QVERIFY(QTest::qWaitFor([&] { return next >= firstAfter + 50; }));
        bursts.stop();
        const int last = next - 1;
        QVERIFY2(QTest::qWaitFor([&] {
                     return !receiver.numbers.isEmpty() && receiver.numbers.last() == last;
                 }),
                 qPrintable(QString::number(receiver.numbers.size())));
        // Strictly rising numbers rule out repeats and overtaking. Together with the count below
        // they also rule out gaps: if the last is 99, only 0 to 99 can give 100 rising numbers.
        for (qsizetype i = 1; i < receiver.numbers.size(); ++i)
            QVERIFY2(receiver.numbers[i] > receiver.numbers[i - 1],
                     qPrintable(QStringLiteral("%1 after %2")
                                    .arg(receiver.numbers[i])
                                    .arg(receiver.numbers[i - 1])));
        // Those sent while it was away too: held, and sent once it was back.
        QCOMPARE(receiver.numbers.size(), qsizetype(last + 1));
        // Two notices in all, one for the loss and one for the return: attempts to reconnect in
        // between must not add more.
        for (Member *member : {&sender, &receiver}) {
            QTRY_COMPARE(member->notices.size(), 2);
            QVERIFY2(member->notices.first().contains(QStringLiteral("正在重连")),
                     qPrintable(member->notices.first()));
            QVERIFY2(member->notices.last().contains(QStringLiteral("已恢复")),
                     qPrintable(member->notices.last()));
        }
    }

    void password_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::newRow("right password") << QStringLiteral("&user=ana&password=s3cret") << QString();
        // %1 stands for the secret's path, which is not known yet: QtTest calls the data function
        // before init() makes the folder.
        QTest::newRow("from a file") << QStringLiteral("&user=ana&passwordfile=%1") << QString();
        QTest::newRow("wrong password")
            << QStringLiteral("&user=ana&password=guess") << QStringLiteral("用户名或密码错误");
        QTest::newRow("none") << QString() << QStringLiteral("要求用户名和密码");
    }

    // A broker that asks for a password takes the right one and refuses others, in clear words;
    // the refused module keeps answering, alone.
    void password() {
        QFETCH(QString, options);
        QFETCH(QString, refusal);
        // -c creates the password file and -b takes the password as an argument, so the tool does
        // not stop to ask for it.
        QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), file(QStringLiteral("passwd")),
                     QStringLiteral("ana"), QStringLiteral("s3cret")},
                    m_folder->path()));
        QFile secret(file(QStringLiteral("ana.secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The file ends in a newline that is not part of the password; the row "from a file"
        // passes only if it is left out.
        secret.write("s3cret\n");
        secret.close();
        MqttBroker broker(m_folder->path(),
                          QStringLiteral("allow_anonymous false\npassword_file %1")
                              .arg(file(QStringLiteral("passwd"))));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // The peer always has the right password, so it can tell whether the member's bursts pass
        // the broker.
        Member peer(target(broker, QStringLiteral("&user=ana&password=s3cret")));
        QVERIFY(peer.waitJoined());
        Member member(
            target(broker, options.contains(u'%') ? options.arg(secret.fileName()) : options));
        if (refusal.isEmpty()) {
            QVERIFY(member.waitJoined());
            member.link->transmit(numberedBurst(member.link->identity(), 0));
            QVERIFY(QTest::qWaitFor([&] { return !peer.numbers.isEmpty(); }));
            QVERIFY2(member.notices.isEmpty(), qPrintable(member.notices.join(u'\n')));
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !member.notices.isEmpty(); }));
        QVERIFY(member.link->ready());
        // Being ready and alone together is the refused state: the module works, but without the
        // broker.
        QVERIFY(member.link->channel().alone());
        QVERIFY2(member.notices.first().contains(refusal), qPrintable(member.notices.first()));
        // Tried again after a while, refused again: told once all the same.
        QTest::qWait(1500);
        QCOMPARE(member.notices.size(), 1);
        // Nothing signals that a burst did not arrive, so the test waits a fixed 200 ms and then
        // checks that the peer heard none.
        member.link->transmit(numberedBurst(member.link->identity(), 0));
        QTest::qWait(200);
        QVERIFY(peer.numbers.isEmpty());
    }

    void tls_data() {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the broker's CA") << QStringLiteral("ca.pem") << true;
        QTest::newRow("another CA") << QStringLiteral("other-ca.pem") << false;
        // An empty name leaves cafile out of the target. The CA made by the test is not among the
        // system's, so the broker's certificate is refused.
        QTest::newRow("the system's CAs") << QString() << false;
    }

    // TLS with a CA made here: a module that trusts the broker's CA talks through it; one that
    // trusts another does not connect, and says why.
    void tls() {
        QFETCH(QString, caFile);
        QFETCH(bool, trusted);
        const QString folder = m_folder->path();
        const QString openssl = QStringLiteral("openssl");
        // Both CAs are made alike, so what sets them apart is which one signs the broker's
        // certificate. -nodes leaves the keys unencrypted, so no passphrase is asked for.
        for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")})
            QVERIFY(run(openssl,
                        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=radiodemo test ") + ca, QStringLiteral("-keyout"),
                         ca + QStringLiteral(".key"), QStringLiteral("-out"),
                         ca + QStringLiteral(".pem")},
                        folder));
        QFile extensions(file(QStringLiteral("server.ext")));
        QVERIFY(extensions.open(QIODevice::WriteOnly));
        // The modules connect to an address, and a certificate is matched to one by an IP entry
        // among its alternative names.
        extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        extensions.close();
        QVERIFY(
            run(openssl,
                {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                 QStringLiteral("server.csr")},
                folder));
        // The extensions are passed here because openssl does not by default copy any from the
        // request into the certificate.
        QVERIFY(run(openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext"),
                     QStringLiteral("-out"), QStringLiteral("server.pem")},
                    folder));
        MqttBroker broker(folder, QStringLiteral("allow_anonymous true\ncafile %1\ncertfile %2\n"
                                                 "keyfile %3")
                                      .arg(file(QStringLiteral("ca.pem")),
                                           file(QStringLiteral("server.pem")),
                                           file(QStringLiteral("server.key"))));
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        const QString trust = QStringLiteral("&tls=1&cafile=");
        // The peer joins in every row, which shows that the broker's TLS works; a member's failure
        // then comes from its own choice of CA.
        Member peer(target(broker, trust + file(QStringLiteral("ca.pem"))));
        QVERIFY(peer.waitJoined());
        Member member(
            target(broker, caFile.isEmpty() ? QStringLiteral("&tls=1") : trust + file(caFile)));
        if (trusted) {
            QVERIFY(member.waitJoined());
            member.link->transmit(numberedBurst(member.link->identity(), 0));
            QVERIFY(QTest::qWaitFor([&] { return !peer.numbers.isEmpty(); }));
            QVERIFY2(member.notices.isEmpty(), qPrintable(member.notices.join(u'\n')));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !member.notices.isEmpty(); }));
            QVERIFY(member.link->channel().alone());
            QVERIFY2(member.notices.first().contains(QStringLiteral("TLS")),
                     qPrintable(member.notices.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAirBroker)
#include "tst_airbroker.moc"
