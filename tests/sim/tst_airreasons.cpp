/*
 * Provokes failures between a module in this process and a real MQTT broker, and checks the
 * notices the module gives. Each data row gets its own folder, broker and channel; told() writes
 * the password and ACL files first, then starts the broker, then powers the module on. Rows with
 * an empty "then" fail while joining, the others lose a broker they had already joined and must
 * also report the recovery. Notices arrive through the event loop, so they are waited for, never
 * read straight after an action.
 */
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "support/airengines.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// A module of this process on a broker's channel, with what it was told.
struct Member {
    // mid(4) drops the "sim:" that told() puts in front of the target.
    explicit Member(const QString &target) {
        const auto read = readAirOptions(target.mid(4));
        link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        // Connected before powerOn(), so that a failure during joining is caught too. The lambda
        // keeps this, so a Member has to stay where it was built.
        QObject::connect(link.get(), &RadioLink::notice, link.get(),
                         [this](const QString &text) { notices << text; });
        link->tune(QByteArray::fromHex("433000433000"));
        link->powerOn(115200);
    }
    // ready() alone does not show that the broker was reached: told() finds it true after a
    // failure as well, with the channel alone.
    bool waitJoined() {
        return QTest::qWaitFor([&] { return link->ready() && !link->channel().alone(); }, 20000);
    }
    std::unique_ptr<AirLink> link;
    QStringList notices;
};

// False when the program cannot start, runs beyond 30 s, crashes or exits with a code other than
// 0.
bool run(const QString &program, const QStringList &arguments, const QString &folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The words of a notice that are not Chinese, once the names it quotes are taken out.
QStringList foreignWords(QString notice, const QStringList &quoted) {
    // Names go first, since a channel name or a path brings Latin letters that are no wording of
    // the notice.
    for (const QString &name : quoted)
        notice.remove(name);
    static const QStringList allowed{QStringLiteral("MQTT"), QStringLiteral("ACL"),
                                     QStringLiteral("cafile"), QStringLiteral("TLS"),
                                     QStringLiteral("QoS")};
    QStringList words;
    // A single letter passes; from "MQTT timeout x" only "timeout" is returned. The allowed words
    // are compared whole and by case, so "mqtt" would be reported.
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (auto it = word.globalMatch(notice); it.hasNext();)
        if (const QString found = it.next().captured(); !allowed.contains(found))
            words << found;
    return words;
}

} // namespace

// What a module on a broker's channel is told when something fails: each reason from the code
// that failed, in Chinese, and nothing that did not happen.
class TestAirReasons : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    QString file(const QString &name) const { return m_folder->filePath(name); }
    // The process id keeps simultaneous runs apart and the row's tag keeps rows apart: with id
    // 4711, "wrong password" becomes reasons-4711-wrong_password.
    static QString channel() {
        QString name = QStringLiteral("reasons-%1").arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        return name;
    }

private slots:
    // Runs before each row, so no row sees another's password or ACL file. file() may only be
    // called between this and cleanup().
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }
    void cleanup() { m_folder.reset(); }

    void told_data() {
        QTest::addColumn<QString>("config");  // the broker's, beyond its listener
        QTest::addColumn<QString>("options"); // the module's; %1 a file of the test's folder
        QTest::addColumn<QString>("then");    // what happens once it is on: kill, stop
        QTest::addColumn<QString>("reason");  // the first notice matches it
        QTest::newRow("wrong password")
            << QStringLiteral("allow_anonymous false\npassword_file %1/passwd")
            << QStringLiteral("&user=ana&password=guess") << QString()
            << QStringLiteral("拒绝连接：用户名或密码错误");
        QTest::newRow("missing password file")
            << QStringLiteral("allow_anonymous false\npassword_file %1/passwd")
            << QStringLiteral("&user=ana&passwordfile=%1/no-such-secret") << QString()
            << QStringLiteral("读不到密码文件 .*：文件不存在");
        QTest::newRow("ACL denies the topics")
            << QStringLiteral("allow_anonymous true\nacl_file %1/acl") << QString() << QString()
            << QStringLiteral("不许本模块在信道");
        QTest::newRow("missing cafile") << QStringLiteral("allow_anonymous true")
                                        << QStringLiteral("&tls=1&cafile=%1/missing-ca.pem")
                                        << QString() << QStringLiteral("不存在");
        // The broken connection may surface as a close or as a reset, hence the alternatives. The
        // full-width brackets are literal text; only the ASCII ones group.
        QTest::newRow("broker killed")
            << QStringLiteral("allow_anonymous true") << QString() << QStringLiteral("kill")
            << QStringLiteral("的连接中断（(对方关闭了连接|连接已被对方关闭|连接被对方重置)）");
        QTest::newRow("broker stopped")
            << QStringLiteral("allow_anonymous true") << QString() << QStringLiteral("stop")
            << QStringLiteral("的连接中断（服务器在心跳时限内没有回应）");
    }

    void told() {
        QFETCH(QString, config);
        QFETCH(QString, options);
        QFETCH(QString, then);
        QFETCH(QString, reason);
        const QString folder = m_folder->path();
        // Done for every row, before the broker starts, as its configuration may name this file.
        // It holds s3cret for ana, so the row that offers "guess" is refused.
        QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), file(QStringLiteral("passwd")),
                     QStringLiteral("ana"), QStringLiteral("s3cret")},
                    folder));
        QFile acl(file(QStringLiteral("acl")));
        QVERIFY(acl.open(QIODevice::WriteOnly));
        acl.write("topic readwrite elsewhere/#\n"); // anonymous modules: nothing of the channel
        acl.close();
        // Only a configuration with a marker goes through arg(), which warns when there is nothing
        // to replace.
        MqttBroker broker(folder, config.contains(u'%') ? config.arg(folder) : config);
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        const QString where = QStringLiteral("127.0.0.1:%1").arg(broker.port());
        Member member(
            QStringLiteral("sim:%1@%2?dest=FFFF%3")
                .arg(channel(), where, options.contains(u'%') ? options.arg(folder) : options));
        const auto pid = pid_t(broker.pid());
        // Also covers an early return from a failed check. Declared after the broker, it runs
        // before the broker's destructor, and a stopped process acts on a termination request only
        // once it is continued.
        auto resume = qScopeGuard([&] { ::kill(pid, SIGCONT); });
        if (!then.isEmpty()) {
            QVERIFY(member.waitJoined());
            // Joining must be silent, otherwise first() below would not be the notice of the
            // failure.
            QVERIFY2(member.notices.isEmpty(), qPrintable(member.notices.join(u'\n')));
            if (then == QLatin1String("kill"))
                broker.kill();
            else
                QCOMPARE(::kill(pid, SIGSTOP), 0);
        }
        QVERIFY(QTest::qWaitFor([&] { return !member.notices.isEmpty(); }, 60000));
        const QString first = member.notices.first();
        QVERIFY2(first.contains(QRegularExpression(reason)), qPrintable(first));
        // Losing the broker does not switch the module off: it stays ready, but with nobody else
        // on its channel.
        QVERIFY(member.link->ready());
        QVERIFY(member.link->channel().alone());
        // Tried again meanwhile: told once all the same.
        QTest::qWait(1500);
        QCOMPARE(member.notices.size(), 1);
        // The module still uses the port in its target, so it can only recover if the broker
        // answers there again.
        if (then == QLatin1String("kill"))
            QVERIFY2(broker.start(), qPrintable(broker.log()));
        else if (then == QLatin1String("stop"))
            QCOMPARE(::kill(pid, SIGCONT), 0);
        if (!then.isEmpty()) {
            // Two in all: the reason and the recovery.
            QVERIFY(QTest::qWaitFor([&] { return member.notices.size() == 2; }, 60000));
            QVERIFY2(member.notices.last().contains(QStringLiteral("已恢复")),
                     qPrintable(member.notices.last()));
        }
        for (const QString &notice : std::as_const(member.notices)) {
            // The comma in the last entry matters: the "broker stopped" row rightly says 没有回应, but
            // follows it with a closing bracket.
            for (const char *untrue : {"Success", "Unknown", "Invalid", "正在重试", "没有回应，"})
                QVERIFY2(!notice.contains(QString::fromUtf8(untrue)), qPrintable(notice));
            const QStringList foreign =
                foreignWords(notice, {channel(), where, file(QStringLiteral("missing-ca.pem")),
                                      file(QStringLiteral("no-such-secret"))});
            QVERIFY2(foreign.isEmpty(), qPrintable(notice + u'\n' + foreign.join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestAirReasons)
#include "tst_airreasons.moc"
