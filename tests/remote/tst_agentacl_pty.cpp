/*
 * Puts a real broker with a password file and the shipped ACL in front of one agent, then opens
 * the agent's port as three different clients. The set-up writes three users into the password
 * file before the broker starts. The two clients that must fail go first, so the check that the
 * device has no holder covers them both, and only then does the permitted user open it and pass
 * bytes each way.
 */
#include "remote/remoteaddress.h"
#include "remote/remoteport.h"
#include "support/agentthread.h"
#include "support/airengines.h"
#include "support/pty.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// True only for a normal exit with code 0 within 30 seconds; a program that cannot be started
// gives false as well. With the channels merged, error output goes to the null device too.
bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

// The README's example ACL file, as it stands in the source tree, on a broker that asks for
// passwords: the agent and a tool user it names work; a user it does not name finds no agent,
// and a client without a password is refused.
class AgentAcl : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MqttBroker> m_broker;

    QString file(const QString &name) const { return m_folder->filePath(name); }
    // The options are appended straight after the port, so they bring their own question mark, and
    // an empty string gives an address without credentials. std::get throws if the text does not
    // parse as an address.
    RemoteAddress address(const QString &options) const {
        return std::get<RemoteAddress>(readRemoteAddress(
            QStringLiteral("lab-a-1@127.0.0.1:%1%2").arg(m_broker->port()).arg(options)));
    }

private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        // Only this first call has -c, which creates the file anew. On the later calls it would
        // wipe the users already written, ana among them.
        QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), file(QStringLiteral("passwd")),
                     QStringLiteral("ana"), QStringLiteral("ana-pw")}));
        for (const auto &[user, password] :
             {std::pair{"agent-lab-a-1", "agent-pw"}, std::pair{"mallory", "mallory-pw"}})
            QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                        {QStringLiteral("-b"), file(QStringLiteral("passwd")),
                         QString::fromLatin1(user), QString::fromLatin1(password)}));
        const QString acl =
            QStringLiteral(RADIODEMO_SOURCE_DIR "/resources/agent/radiodemo-agent.acl");
        QVERIFY(QFile::exists(acl));
        m_broker = std::make_unique<MqttBroker>(
            m_folder->path(), QStringLiteral("allow_anonymous false\npassword_file %1\nacl_file %2")
                                  .arg(file(QStringLiteral("passwd")), acl));
        QVERIFY2(m_broker->start(), qPrintable(m_broker->log()));
    }
    void cleanup() {
        // The broker goes before the folder, since its password file lies in there.
        m_broker.reset();
        m_folder.reset();
    }

    void onlyWhatTheAclAllows() {
        Pty pty;
        QVERIFY(pty.isValid());
        // The agent logs in under a user name of its own, distinct from the tool user ana.
        AgentThread agent(pty.slavePath(),
                          address(QStringLiteral("?user=agent-lab-a-1&password=agent-pw")));
        QVERIFY(agent.waitPresent(10000));
        LineSettings settings;

        // The password is right, so the login itself passes and the ACL alone makes the
        // difference. The refusal therefore reads as an agent that is not online, not as a wrong
        // password.
        RemotePort stranger(address(QStringLiteral("?user=mallory&password=mallory-pw")));
        const std::optional<CommError> strangerError = stranger.open(settings);
        QVERIFY(strangerError);
        QCOMPARE(strangerError->number, commerror::kCannotOpen);
        QVERIFY2(strangerError->description.contains(QStringLiteral("它的代理程序不在线")),
                 qPrintable(strangerError->description));
        // Without credentials the error must ask for a user name and password, which tells this
        // case apart from the one above.
        RemotePort anonymous(address(QString()));
        const std::optional<CommError> anonymousError = anonymous.open(settings);
        QVERIFY(anonymousError);
        QVERIFY2(anonymousError->description.contains(QStringLiteral("要求用户名和密码")),
                 qPrintable(anonymousError->description));
        // Neither failed attempt may leave a claim behind, or the open below would meet a device
        // already taken.
        QVERIFY(agent.holder().isEmpty());

        RemotePort tool(address(QStringLiteral("?user=ana&password=ana-pw")));
        const std::optional<CommError> error = tool.open(settings);
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
        tool.write("ok");
        QCOMPARE(pty.read(2, 10000), QByteArray("ok"));
        QByteArray received;
        // Connected before the terminal writes, so that no byte can arrive unseen.
        connect(&tool, &PortBackend::received, [&](const QByteArray &bytes) { received += bytes; });
        pty.write("back");
        QTRY_COMPARE(received, QByteArray("back"));
    }
};

QTEST_GUILESS_MAIN(AgentAcl)
#include "tst_agentacl_pty.moc"
