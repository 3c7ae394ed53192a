#include "agent/portagent.h"
#include "remote/remoteaddress.h"
#include "remote/remoteport.h"
#include "serial/portclaim.h"
#include "support/airengines.h"
#include "support/pty.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

LineSettings at1200() {
    LineSettings settings;
    settings.baud = 1200;
    return settings;
}

} // namespace

// radiodemo-agent as it runs beside an adapter, in a process of its own, on a pseudo-terminal,
// with a real broker: what the tool writes reaches the device, what the device says reaches the
// tool; one tool at a time, a killed holder's claim released by its will; SIGTERM closes the
// device and the marks on it; a killed agent is a lost device, and its return makes the port
// openable again.
class AgentPty : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MqttBroker> m_broker;
    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<QProcess> m_agent;

    QString addressText() const {
        return QStringLiteral("lab-a-1@127.0.0.1:%1").arg(m_broker->port());
    }
    RemoteAddress address() const {
        return std::get<RemoteAddress>(readRemoteAddress(addressText()));
    }
    QString lockDir() const { return m_folder->filePath(QStringLiteral("lock")); }
    // Starts the agent on the pseudo-terminal; true once it is connected to the broker.
    bool startAgent() {
        m_agent = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RADIODEMO_LOCK_DIR"), lockDir());
        m_agent->setProcessEnvironment(env);
        m_agent->setProcessChannelMode(QProcess::SeparateChannels);
        tieToThisProcess(*m_agent);
        m_agent->start(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../radiodemo-agent"),
                       {QStringLiteral("--device"), m_pty->slavePath(), QStringLiteral("--name"),
                        QStringLiteral("lab-a-1"), QStringLiteral("--broker"),
                        QStringLiteral("127.0.0.1:%1").arg(m_broker->port())});
        if (!m_agent->waitForStarted(10000))
            return false;
        QByteArray said;
        return QTest::qWaitFor(
            [&] {
                said += m_agent->readAllStandardError();
                return said.contains("已连上");
            },
            20000);
    }
    // Opens `port`, trying again while the agent is not yet found (its presence on its way).
    std::optional<CommError> openWhenFound(RemotePort &port) {
        std::optional<CommError> error;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                error = port.open(at1200());
                return !error || !error->description.contains(QStringLiteral("代理程序不在线"));
            },
            20000));
        return error;
    }

private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(lockDir()));
        qputenv("RADIODEMO_LOCK_DIR", QFile::encodeName(lockDir()));
        m_broker =
            std::make_unique<MqttBroker>(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY(m_broker->start());
        m_pty = std::make_unique<Pty>();
        QVERIFY(m_pty->isValid());
        QVERIFY(startAgent());
    }
    void cleanup() {
        if (m_agent) {
            m_agent->kill();
            m_agent->waitForFinished(10000);
        }
        m_agent.reset();
        m_pty.reset();
        m_broker.reset();
        m_folder.reset();
    }

    // Bytes both ways through the agent; a pseudo-terminal has no modem lines, and says so.
    void bytesBothWays() {
        RemotePort port(address());
        QVERIFY(!openWhenFound(port));
        QCOMPARE(port.device(), m_pty->slavePath());
        QVERIFY(!port.hasModemLines());
        port.setDtr(false);
        port.write("hello");
        port.setDtr(true);
        QCOMPARE(m_pty->read(5, 10000), QByteArray("hello"));
        QTRY_COMPARE(port.pendingOutput(), qint64(0));

        QByteArray received;
        connect(&port, &PortBackend::received,
                [&](const QByteArray &bytes, bool dsr) { received += dsr ? "!" + bytes : bytes; });
        m_pty->write("abc");
        QTRY_COMPARE(received, QByteArray("abc"));
    }

    // A second tool is refused while the first holds the device; the first killed, its will
    // releases the device at once, and the second opens it.
    void holderKilled() {
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tieToThisProcess(holder);
        holder.start(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/radiodemo_remoteholder"),
                     {addressText()});
        QVERIFY(holder.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, 20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("opened"));

        RemotePort port(address());
        const std::optional<CommError> refused = port.open(at1200());
        QVERIFY(refused);
        QCOMPARE(refused->number, commerror::kPortAlreadyOpen);

        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        std::optional<CommError> error;
        QVERIFY(QTest::qWaitFor(
            [&] {
                error = port.open(at1200());
                return !error;
            },
            20000));
        port.write("x");
        QCOMPARE(m_pty->read(1, 10000), QByteArray("x"));
    }

    // A holder that says nothing (stopped: its connection stands, so no will comes) loses its
    // claim after the agent's silence limit; the next tool opens the device.
    void silentHolderReleased() {
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tieToThisProcess(holder);
        holder.start(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/radiodemo_remoteholder"),
                     {addressText()});
        QVERIFY(holder.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine(); }, 20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("opened"));
        ::kill(pid_t(holder.processId()), SIGSTOP);
        RemotePort port(address());
        std::optional<CommError> error = port.open(at1200());
        QVERIFY(error);
        QCOMPARE(error->number, commerror::kPortAlreadyOpen);
        QVERIFY(QTest::qWaitFor(
            [&] {
                error = port.open(at1200());
                return !error;
            },
            PortAgent::kHolderSilenceMs + 20000));
        ::kill(pid_t(holder.processId()), SIGKILL);
        holder.waitForFinished(10000);
    }

    // An agent that says nothing (stopped) is a lost device after the tool's silence limit.
    void silentAgentLost() {
        RemotePort port(address());
        QSignalSpy lost(&port, &PortBackend::lost);
        QVERIFY(!openWhenFound(port));
        ::kill(pid_t(m_agent->processId()), SIGSTOP);
        QVERIFY(lost.wait(RemotePort::kSilenceMs + 20000));
        QVERIFY2(lost.first().first().toString().contains(QStringLiteral("没有回应")),
                 qPrintable(lost.first().first().toString()));
        ::kill(pid_t(m_agent->processId()), SIGCONT);
    }

    // SIGTERM: the agent closes the device (its lock file gone, the device free to claim),
    // leaves the broker with its presence cleared, and exits 0; the tool has lost the device.
    void sigtermClosesThePort() {
        RemotePort port(address());
        QSignalSpy lost(&port, &PortBackend::lost);
        QVERIFY(!openWhenFound(port));
        QVERIFY(!QDir(lockDir()).entryList(QDir::Files).isEmpty());
        PortClaim held;
        QCOMPARE(held.claim(m_pty->slavePath()), EBUSY);

        ::kill(pid_t(m_agent->processId()), SIGTERM);
        QVERIFY(m_agent->waitForFinished(10000));
        QCOMPARE(m_agent->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_agent->exitCode(), 0);
        QCOMPARE(QDir(lockDir()).entryList(QDir::Files), QStringList());
        PortClaim claim;
        QCOMPARE(claim.claim(m_pty->slavePath()), 0);
        claim.release();
        QVERIFY(lost.wait(15000));
        QVERIFY(!port.isOpen());
        RemotePort later(address());
        const std::optional<CommError> error = later.open(at1200());
        QVERIFY(error);
        QCOMPARE(error->number, commerror::kCannotOpen);
        QVERIFY2(error->description.contains(QStringLiteral("它的代理程序不在线")),
                 qPrintable(error->description));
    }

    // The agent killed: its will tells the tool, which has lost the device; the agent started
    // again, the port opens again.
    void agentKilledAndBack() {
        RemotePort port(address());
        QSignalSpy lost(&port, &PortBackend::lost);
        QVERIFY(!openWhenFound(port));
        m_agent->kill();
        QVERIFY(m_agent->waitForFinished(10000));
        QVERIFY(lost.wait(15000));
        QVERIFY2(lost.first().first().toString().contains(QStringLiteral("代理程序")),
                 qPrintable(lost.first().first().toString()));
        // The killed agent's TIOCEXCL stays on a terminal that the test keeps open: the agent
        // comes back on a fresh one, as after a replug.
        m_pty = std::make_unique<Pty>();
        QVERIFY(m_pty->isValid());
        QVERIFY(startAgent());
        const std::optional<CommError> error = openWhenFound(port);
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
        port.write("again");
        QCOMPARE(m_pty->read(5, 10000), QByteArray("again"));
    }
};

QTEST_GUILESS_MAIN(AgentPty)
#include "tst_agent_pty.moc"
