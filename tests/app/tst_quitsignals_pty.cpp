#include "support/pty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

namespace {

// The session log's lines without their timestamps (the first two words).
QStringList logBodies(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no log>")};
    QStringList bodies;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        bodies << line.section(u' ', 2);
    return bodies;
}

// The bytes of the log's traffic lines of one kind ("发数据", "收数据"), in order.
QByteArray loggedBytes(const QStringList &bodies, const QString &kind) {
    QByteArray bytes;
    for (const QString &body : bodies)
        if (body.startsWith(kind + u' '))
            bytes += QByteArray::fromHex(body.section(u' ', 2, 2).remove(u':').toLatin1());
    return bytes;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

QByteArray digits(int length) {
    QByteArray text;
    while (text.size() < length)
        text += "0123456789";
    text.truncate(length);
    return text;
}

QByteArray everyByte(int length) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// The tool in a folder of its own: its lock files, configuration, staging file and log there.
struct ToolFolder {
    QTemporaryDir dir;
    QString lockDir() const { return dir.filePath(QStringLiteral("lock")); }
    QString log() const { return dir.filePath(QStringLiteral("session.log")); }
    QStringList lockFiles() const {
        return QDir(lockDir()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }
    void setUp(QProcess &process) const {
        QDir().mkpath(lockDir());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RADIODEMO_LOCK_DIR"), lockDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
    }
};

// Waits until the process has said `line` on standard output; everything said so far in `said`.
bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &said,
                 int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!said.split('\n').contains(line)) {
        if (clock.elapsed() > timeoutMs || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(50);
        said += process.readAllStandardOutput();
    }
    return true;
}

bool endedBy(QProcess &process, int signal) {
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 128 + signal;
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end the tool as closing its main window does, without the
// question: a send under way stops as Esc stops it, the port closes and its lock file goes, the
// session log and a raw capture keep everything up to the end, and the exit status is
// 128 + the signal's number.
class QuitSignals : public QObject {
    Q_OBJECT

    static QString tool() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo");
    }
    static QString rig() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/radiodemo_quitrig");
    }

private slots:
    // With no port open: the tool itself, as a user starts it with a session log.
    void toolWithoutAPort_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        for (const auto &[name, signal] :
             {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}})
            QTest::newRow(name) << signal << QString::fromLatin1(name);
    }
    void toolWithoutAPort() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        ToolFolder folder;
        QProcess process;
        folder.setUp(process);
        process.start(tool(), {QStringLiteral("--log"), folder.log()});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(logBodies(folder.log()).contains(QStringLiteral("记录开始")),
                                 20000);
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        QVERIFY2(endedBy(process, signal), qPrintable(process.readAllStandardError()));
        QCOMPARE(logBodies(folder.log()).mid(1),
                 (QStringList{QStringLiteral("收到 %1，程序退出").arg(name),
                              QStringLiteral("记录结束")}));
    }

    // On a pseudo-terminal with the port open: idle, sending (the far end takes nothing, so most
    // of the send waits), asking (the window's close asks whether to drop the send, and nobody
    // answers), or receiving with a raw capture running.
    void withThePortOpen_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        for (const char *state : {"idle", "sending", "asking", "capturing"})
            for (const auto &[name, signal] :
                 {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}})
                QTest::addRow("%s, %s", name, state)
                    << signal << QString::fromLatin1(name) << QString::fromLatin1(state);
    }
    void withThePortOpen() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(QString, state);
        constexpr int kSendBytes = 200000;
        constexpr int kArrivingBytes = 20000;
        Pty pty;
        QVERIFY(pty.isValid());
        ToolFolder folder;
        const QString capture = folder.dir.filePath(QStringLiteral("raw.bin"));
        QString step = QStringLiteral("idle");
        const bool sending = state == QLatin1String("sending") || state == QLatin1String("asking");
        if (state == QLatin1String("sending"))
            step = QStringLiteral("send=%1").arg(kSendBytes);
        else if (state == QLatin1String("asking"))
            step = QStringLiteral("ask=%1").arg(kSendBytes);
        else if (state == QLatin1String("capturing"))
            step = QStringLiteral("capture=") + capture;
        QProcess process;
        folder.setUp(process);
        process.start(rig(), {step, QStringLiteral("--com"), QStringLiteral("2=") + pty.slavePath(),
                              QStringLiteral("--log"), folder.log()});
        QVERIFY(process.waitForStarted());
        QByteArray said;
        QVERIFY2(waitForLine(process, "ready", said), qPrintable(process.readAllStandardError()));

        // The port's mark while it is open: a lock file that names the tool's process.
        const QString lockFile =
            QStringLiteral("LCK..") + pty.slavePath().mid(5).replace(u'/', u'_');
        QCOMPARE(folder.lockFiles(), QStringList{lockFile});
        QCOMPARE(
            fileBytes(folder.lockDir() + u'/' + lockFile).trimmed().split('\n').first().trimmed(),
            QByteArray::number(process.processId()));

        const QByteArray arriving = everyByte(kArrivingBytes);
        if (state == QLatin1String("capturing")) {
            // All of it taken, so none is left in the line's queue when the port closes; sooner
            // than the capture's and the log's own once-a-second writes, as a rule.
            pty.write(arriving);
            QVERIFY2(waitForLine(process, "taken " + QByteArray::number(kArrivingBytes), said),
                     said.constData());
        }
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        QVERIFY2(endedBy(process, signal), qPrintable(process.readAllStandardError()));

        // The port's marks are gone.
        QCOMPARE(folder.lockFiles(), QStringList());
        const QStringList bodies = logBodies(folder.log());
        const qsizetype told = bodies.indexOf(QStringLiteral("收到 %1，程序退出").arg(name));
        QVERIFY2(told > 0, qPrintable(bodies.join(u'\n')));
        QStringList last = bodies.mid(told + 1);
        const QByteArray far = pty.readAll();
        if (sending) {
            // Stopped as Esc stops it, with its counts; what the far end has is what went out.
            // The bytes the stop finds gone are logged with it, before its line.
            while (!last.isEmpty() && last.first().startsWith(QStringLiteral("发数据 ")))
                last.removeFirst();
            static const QRegularExpression stopped(
                QStringLiteral("^停止发送：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。$"));
            const QRegularExpressionMatch match = stopped.match(last.value(0));
            QVERIFY2(match.hasMatch(), qPrintable(last.join(u'\n')));
            const qint64 sent = match.captured(1).toLongLong();
            QCOMPARE(sent + match.captured(2).toLongLong(), qint64(kSendBytes));
            QVERIFY(sent < kSendBytes);
            QCOMPARE(loggedBytes(bodies, QStringLiteral("发数据")), digits(int(sent)));
            QCOMPARE(far, digits(int(far.size())));
            QVERIFY2(far.size() <= sent,
                     qPrintable(QStringLiteral("%1 of %2").arg(far.size()).arg(sent)));
            last.removeFirst();
        } else {
            QCOMPARE(far, QByteArray());
        }
        if (state == QLatin1String("capturing")) {
            QCOMPARE(fileBytes(capture), arriving);
            QCOMPARE(loggedBytes(bodies, QStringLiteral("收数据")), arriving);
        }
        QCOMPARE(last, (QStringList{QStringLiteral("串口关闭 COM2"), QStringLiteral("记录结束")}));
    }
};

QTEST_GUILESS_MAIN(QuitSignals)
#include "tst_quitsignals_pty.moc"
