/*
 * Runs dbus-daemon and mosquitto as child processes and waits until each can be used: the bus once
 * it has printed its address, the broker once it accepts a TCP connection. Each start() passes its
 * QProcess through tieToThisProcess() first, because the child's setup has to be in place before
 * the fork. The address and port outlive the process, which lets a start() after kill() aim for
 * the same place.
 */
#include "support/airengines.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Together with the process id it gives each BusDaemon its own socket name: in process 4711 the
// first gets radiodemo-test-4711-0, the second radiodemo-test-4711-1.
QAtomicInt daemonCount;

} // namespace

BusDaemon::BusDaemon(const QString &configFile, int asUser, Listen listen) {
    const QString socket = QStringLiteral("radiodemo-test-%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(daemonCount.fetchAndAddRelaxed(1));
    // Without --nofork the daemon would detach, and pid(), kill() and the state checks would
    // follow a process that has already exited. The address printed on standard output is what
    // start() reads.
    m_arguments = QStringList{configFile.isEmpty() ? QStringLiteral("--session")
                                                   : QStringLiteral("--config-file=") + configFile,
                              QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1")};
    if (listen == AbstractSocket)
        m_arguments << QStringLiteral("--address=unix:abstract=") + socket;
    m_asUser = asUser;
    start();
}

void BusDaemon::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool BusDaemon::start() {
    tieToThisProcess(m_process, m_asUser);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("dbus-daemon"), m_arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    // The address may arrive in pieces, so reading goes on until its newline, the daemon's exit or
    // ten seconds.
    while (!line.contains('\n') && clock.elapsed() < 10000 &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        line += m_process.readAllStandardOutput();
    }
    const QString address = QString::fromUtf8(line.trimmed());
    // Only the part before the first comma is compared, as the guid after it changes with each
    // start: unix:abstract=x,guid=1 and unix:abstract=x,guid=2 are the same place.
    const auto place = [](const QString &full) { return full.section(u',', 0, 0); };
    if (!m_address.isEmpty() && place(address) != place(m_address))
        return false; // not where it was
    m_address = address;
    return isRunning();
}

BusDaemon::~BusDaemon() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Call it before the first use of the session bus, since connections already open stay where they
// are.
void BusDaemon::useAsSessionBus() const {
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

MqttBroker::MqttBroker(QString folder, QString config)
    : m_folder(std::move(folder)), m_config(std::move(config)) {}

MqttBroker::~MqttBroker() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString MqttBroker::log() const {
    QFile file(QDir(m_folder).filePath(QStringLiteral("mosquitto.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool MqttBroker::start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt of a restart keeps the known port; a retry takes a new one, so read
        // port() after start().
        if (m_port == 0 || attempt > 0) {
            QTcpServer probe; // a port free now; the broker takes it at once
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            m_port = probe.serverPort();
        }
        const QString confPath = QDir(m_folder).filePath(QStringLiteral("mosquitto.conf"));
        QFile conf(confPath);
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // As root it would switch to the mosquitto user, who may not read the test's files.
        const QString user = ::getuid() == 0 ? QStringLiteral("user root\n") : QString();
        // The last arg() fills %3 to %5 in one pass, so a percent sign in the folder or
        // configuration is not expanded again. The configuration follows the listener line because
        // listener options apply to the listener above them.
        conf.write(QStringLiteral("%1listener %2 %5\n%3\n"
                                  "persistence true\npersistence_location %4/\n"
                                  "log_dest file %4/mosquitto.log\n")
                       .arg(user)
                       .arg(m_port)
                       .arg(m_config, m_folder, m_host)
                       .toUtf8());
        conf.close();
        // What it says goes to its log file; its warning about running as root, nowhere.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        tieToThisProcess(m_process);
        if (m_netns.isEmpty())
            m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), confPath});
        else // ip execs the broker: the process is the broker's
            m_process.start(QStringLiteral("ip"),
                            {QStringLiteral("netns"), QStringLiteral("exec"), m_netns,
                             QStringLiteral("mosquitto"), QStringLiteral("-c"), confPath});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (m_process.state() == QProcess::Running && clock.elapsed() < 10000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(m_host), m_port);
            if (socket.waitForConnected(200))
                return true;
            // This runs the event loop, through which m_process notices that the broker has
            // exited.
            QTest::qWait(20);
        }
        m_process.kill();
        m_process.waitForFinished(10000);
        // A broker that exits early may have lost its port to another program, which a new port
        // cures; one that ran the full time without answering is not retried.
        if (m_port != 0 && attempt == 0 && clock.elapsed() >= 10000)
            return false;
    }
    return false;
}

void MqttBroker::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void MqttBroker::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

int otherUser() {
    if (::getuid() != 0)
        return -1;
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? int(nobody->pw_uid) : -1;
}

void tieToThisProcess(QProcess &process, int uid) {
    // Looked up here, not in the child, where only simple system calls are fit to run between fork
    // and exec.
    const passwd *user = uid >= 0 ? ::getpwuid(uid_t(uid)) : nullptr;
    const gid_t group = user ? user->pw_gid : gid_t(uid);
    process.setChildProcessModifier([uid, group] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (uid < 0)
            return;
        // The user changes last, because without root the two group calls would fail. If any step
        // fails the child exits, so the program never runs with root's rights by mistake.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(uid_t(uid)) != 0)
            ::_exit(126);
    });
}
