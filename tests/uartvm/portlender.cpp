/*
 * Gives an unprivileged agent process each serial port in kFarEndPorts and, between times, unbinds
 * or rebinds the port's driver when asked. Control runs in one thread: lendPorts prepares the
 * devices, serve polls files in the job directory until "done", then lendPorts stops the agents
 * and turns their exit states into the return code. Requests come in through agents.in and answers
 * leave through agents.out, while a non-empty broker file is what starts the agents. The setup
 * changes device ownership and switches user, so it needs root's rights.
 */
#include "uartvm/portlender.h"

#include "uartvm/farendlog.h"
#include "uartvm/guestports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPollMs = 20;

void say(const QString &line) {
    std::printf("lend: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// The lines a file has gained since the last look.
class NewLines {
public:
    // m_read stays just past the last newline consumed, so a half-written line is read again whole
    // later. With "unbind a\nbin" in the file, end is 8, "unbind a" is returned, m_read becomes 9
    // and "bin" waits for its newline. A file that does not exist yet simply yields no lines.
    explicit NewLines(QString path) : m_path(std::move(path)) {}
    QList<QByteArray> read() {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read))
            return {};
        const QByteArray text = file.readAll();
        const qsizetype end = text.lastIndexOf('\n'); // whole lines only
        if (end < 0)
            return {};
        m_read += end + 1;
        return text.left(end).split('\n');
    }

private:
    QString m_path;
    qint64 m_read = 0;
};

// The agent stays null until serve has seen a broker, so it may be dereferenced only after serve
// returned true.
struct LentPort {
    QString name;
    QString device;
    Binding binding;
    std::unique_ptr<QProcess> agent;
};

// As udev would have it: the serial device belongs to group dialout.
void giveToDialout(const QString &device) {
    const group *dialout = ::getgrnam("dialout");
    const QByteArray path = QFile::encodeName(device);
    if (!dialout || ::chown(path.constData(), 0, dialout->gr_gid) != 0 ||
        ::chmod(path.constData(), 0660) != 0)
        say(QStringLiteral("%1 not given to dialout").arg(device));
}

void startAgent(LentPort &port, const QString &job, const QString &broker) {
    port.agent = std::make_unique<QProcess>();
    port.agent->setStandardOutputFile(QProcess::nullDevice());
    port.agent->setStandardErrorFile(job + QStringLiteral("/agents/vm-%1.log").arg(port.name));
    // setpriv replaces itself with the agent, so the QProcess still refers to the agent and
    // terminate() reaches it. The supplementary groups must be loaded for a dialout membership of
    // tester to open the 0660 device.
    port.agent->start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=tester"), QStringLiteral("--regid=tester"),
                       QStringLiteral("--init-groups"),
                       job + QStringLiteral("/bin/radiodemo-agent"), QStringLiteral("--device"),
                       port.device, QStringLiteral("--name"), QStringLiteral("vm-") + port.name,
                       QStringLiteral("--broker"), broker});
    if (!port.agent->waitForStarted(10000))
        say(QStringLiteral("the agent on %1 did not start").arg(port.device));
}

// Unbinds or binds the port's driver; bound again, its node is back and given to dialout.
bool rebind(const LentPort &port, const QByteArray &what) {
    if (what == "unbind")
        return port.binding.unbind();
    if (!port.binding.bind())
        return false;
    // The node can appear some time after the bind, so this waits up to 500 rounds of 20 ms, about
    // 10 s, and serve handles nothing else meanwhile.
    for (int i = 0; i < 10'000 / kPollMs && !QFileInfo::exists(port.device); ++i)
        QThread::msleep(kPollMs);
    if (!QFileInfo::exists(port.device))
        return false;
    giveToDialout(port.device);
    return true;
}

// Serves the host's requests until "done"; false when it came with no broker named.
bool serve(std::vector<LentPort> &ports, const QString &job) {
    NewLines requests(job + QStringLiteral("/agents.in"));
    QFile answers(job + QStringLiteral("/agents.out"));
    if (!answers.open(QIODevice::Append))
        return false;
    bool started = false;
    for (;;) {
        if (!started && QFileInfo(job + QStringLiteral("/broker")).size() > 0) {
            QFile file(job + QStringLiteral("/broker"));
            const QString broker =
                file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : "";
            say(QStringLiteral("agents on the broker at %1").arg(broker));
            for (LentPort &port : ports)
                startAgent(port, job, broker);
            started = true;
        }
        for (const QByteArray &line : requests.read()) {
            const QList<QByteArray> words = line.split(' ');
            // Lines after "done" in the same batch are dropped.
            if (words.value(0) == "done")
                return started;
            // Requests are served even before the agents run. One that names no lent port, or has
            // other than two words, gets no answer.
            for (const LentPort &port : ports)
                if (words.size() == 2 && port.name.toLatin1() == words[1] &&
                    (words[0] == "unbind" || words[0] == "bind")) {
                    const bool ok = rebind(port, words[0]);
                    say(QString::fromLatin1(line) + (ok ? " ok" : " failed"));
                    answers.write(line + (ok ? " ok\n" : " failed\n"));
                    // Without the flush the answer could sit in QFile's buffer while the host
                    // waits for it.
                    answers.flush();
                }
        }
        QThread::msleep(kPollMs);
    }
}

} // namespace

int lendPorts(const char *jobPath) {
    const QString job = QString::fromLocal8Bit(jobPath);
    if (!QDir().mkpath(job + QStringLiteral("/agents")))
        return 1;
    std::vector<LentPort> ports;
    for (const QString &name : kFarEndPorts) {
        LentPort port{name, deviceOf(name), Binding::of(deviceOf(name)), nullptr};
        if (!QFileInfo::exists(port.device))
            return 1;
        giveToDialout(port.device);
        ports.push_back(std::move(port));
    }
    if (!serve(ports, job)) {
        say(QStringLiteral("the host's tests ended before they named a broker"));
        return 1;
    }
    int code = 0;
    for (LentPort &port : ports) {
        port.agent->terminate();
        const bool ended = port.agent->waitForFinished(10000);
        // An agent that dies of the signal itself reports CrashExit, so only one that handles
        // SIGTERM and returns 0 passes. A failure sets the code but the loop goes on, so the
        // remaining agents are still stopped.
        const bool clean = ended && port.agent->exitStatus() == QProcess::NormalExit &&
                           port.agent->exitCode() == 0;
        say(QStringLiteral("the agent on %1 %2")
                .arg(port.device, clean ? "exited 0 on SIGTERM" : "did not exit cleanly"));
        if (!clean)
            code = 1;
    }
    return code;
}
