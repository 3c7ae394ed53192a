/*
 * Runs the built tool as a child process and checks its exit code and both output streams; where
 * only the parsed result matters, it calls startup::parseArguments directly. Refused command lines
 * and log files end with code 2 and a message on standard error, while help and port listing end
 * with 0, even over a bad configuration file. Several tests take their rows from the _data slot of
 * the same name.
 */
#include "app/startup.h"
#include "serial/portregistry.h"
#include "support/scriptedport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The command line as a user types it, through the tool itself where it needs no device.
class CommandLine : public QObject {
    Q_OBJECT

    static QString tool() {
        // Found from the test binary's own folder, so the working directory does not matter: the
        // tool is expected one folder above.
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo");
    }

    // A member, so that the folder outlasts every test and is removed with the test object.
    QTemporaryDir m_config;

private slots:
    // Before any QSettings of this process: Qt reads the variable once.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // Child processes inherit this too, so the tool does not read the configuration of whoever
        // runs the tests.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    // The numbers and mappings live in the user's configuration, where QSettings keeps it.
    void configurationLivesUnderTheUsersConfigDirectory() {
        // listingWithABadConfiguration puts its file at this same place below its own folder; if
        // the path changes, that test must follow.
        QCOMPARE(PortRegistry::defaultConfigFile(),
                 m_config.path() + QStringLiteral("/radiodemo/ports.ini"));
    }

    // Each wrong command line is refused with a message naming what is wrong, in Chinese.
    void refused_data() {
        // The arguments leave out the program name. The message is the whole first line of
        // standard error without its "radiodemo: " prefix.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("--help extra")
            << QStringList{"--help", "extra"} << QStringLiteral("未知参数：extra");
        QTest::newRow("unknown option")
            << QStringList{"--baud"} << QStringLiteral("未知参数：--baud");
        QTest::newRow("--help=x") << QStringList{"--help=x"}
                                  << QStringLiteral("未知参数：--help=x");
        QTest::newRow("-x") << QStringList{"-x"} << QStringLiteral("未知参数：-x");
        // Behind "--" even a known option counts as a stray argument and is refused under its own
        // name.
        QTest::newRow("option after --")
            << QStringList{"--", "--list-ports"} << QStringLiteral("未知参数：--list-ports");
        QTest::newRow("--com without mapping")
            << QStringList{"--com"}
            << QStringLiteral("--com 后缺少 N=设备路径、N=sim 或 N=sim:信道名");
        // The message names both targets in the order they were given.
        QTest::newRow("--com 2= twice")
            << QStringList{"--com", "2=sim", "--com", "2=/dev/ttyUSB0"}
            << QStringLiteral("--com：串口编号 2 给了两次（sim 和 /dev/ttyUSB0）");
        // On the command line this device ends the tool with 2; the same mapping in ports.ini is
        // only reported, and the tool ends with 0.
        QTest::newRow("--com 2=/dev/ptmx")
            << QStringList{"--com", "2=/dev/ptmx"}
            << QStringLiteral("--com 2=/dev/ptmx：/dev/ptmx 是伪终端复用设备，不是串口");
        // Only the first "=" ends the option's name, so the mapping is "2=": a number with an
        // empty path.
        QTest::newRow("--com 2=") << QStringList{"--com=2="}
                                  << QStringLiteral("--com “2=”缺少设备路径");
        // The mapping splits at its first "=" as well: number 2, target "sim?loss=20".
        QTest::newRow("--com 2=sim?loss=20")
            << QStringList{"--com", "2=sim?loss=20"}
            << QStringLiteral("--com 2=sim?loss=20：sim 本身不带选项；选项跟在信道名后，例如 "
                              "--com 2=sim:NAME?loss=20");
        QTest::newRow("--log without a file")
            << QStringList{"--log"} << QStringLiteral("--log 后缺少文件名");
        QTest::newRow("--reopen without a number")
            << QStringList{"--reopen"} << QStringLiteral("--reopen 后缺少串口编号");
        // Zero is a number but no port number; the row after it is no number at all.
        QTest::newRow("--reopen 0")
            << QStringList{"--reopen", "0"} << QStringLiteral("--reopen 的串口编号无效：0");
        QTest::newRow("--reopen x")
            << QStringList{"--reopen=x"} << QStringLiteral("--reopen 的串口编号无效：x");
        QTest::newRow("--com x") << QStringList{"--com", "x"}
                                 << QStringLiteral("--com “x”应为 N=设备路径、N=sim 或 "
                                                   "N=sim:信道名，N 为 1 到 32767 之间的串口编号");
    }
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess process;
        process.start(tool(), arguments);
        // A command line taken by mistake would open the window and keep running; the time limit
        // turns that into a failure.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The line break is part of the comparison, so the message must be the complete first
        // line, with nothing added to it.
        QVERIFY2(err.startsWith(QStringLiteral("radiodemo: ") + message + u'\n'), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("用法: radiodemo")), qPrintable(err));
        // Nothing on standard output, so a script that reads a port list from it cannot mistake an
        // error for an entry.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // A path that is not valid text in the locale's encoding cannot be opened by the name Qt
    // gets: it is refused at once, not later as an invalid port number.
    void pathNotValidText() {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // In a UTF-8 locale FF is never a valid byte, so decoding puts U+FFFD in its place;
        // QProcess encodes that character again for the tool.
        process.start(tool(), {QStringLiteral("--com"), QString::fromLocal8Bit("2=/dev/tty\xff")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("设备路径不是有效的文字")), qPrintable(err));
    }

    void helpListsEveryOption() {
        QProcess process;
        process.start(tool(), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // The list is kept by hand: a new option is checked only once it is added here. The option
        // itself is the failure text, so a missing one is named.
        for (const char *option :
             {"--com N=PATH", "--com N=sim", "--reopen N", "--list-ports", "--log FILE", "--help"})
            QVERIFY2(out.contains(QLatin1String(option)), option);
        // Help that was asked for goes to standard output, unlike the usage text that follows a
        // refusal.
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    // Both spellings, "--com X" and "--com=X", must give the same kind of entry:
    // "--com=3=/dev/ttyUSB0" loses only the part up to its first "=" and leaves "3=/dev/ttyUSB0".
    // Mappings keep their order.
    void parsesOptions() {
        const startup::Options options = startup::parseArguments(
            {"radiodemo", "--com", "2=sim", "--com=3=/dev/ttyUSB0", "--list-ports"});
        QCOMPARE(options.comMappings, (QStringList{"2=sim", "3=/dev/ttyUSB0"}));
        QVERIFY(options.listPorts);
        QVERIFY(!options.help);
        QVERIFY(options.problems.isEmpty());
        QVERIFY(options.logPath.isEmpty());
        QVERIFY(options.reopenPorts.isEmpty());
    }

    // A port may be named for reopening before the --com that maps it, and the numbers keep the
    // order of the command line.
    void parsesThePortsToReopen() {
        const startup::Options options = startup::parseArguments(
            {"radiodemo", "--reopen", "5", "--com", "5=/dev/ttyUSB0", "--reopen=12"});
        QCOMPARE(options.reopenPorts, (QList<int16_t>{5, 12}));
        QVERIFY(options.problems.isEmpty());
    }

    void parsesTheSessionLog_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("log");
        QTest::newRow("--log FILE")
            << QStringList{"--com", "2=sim", "--log", "/tmp/s.log"} << QStringLiteral("/tmp/s.log");
        // The name in Chinese shows that text outside ASCII comes through the "=" form unchanged.
        QTest::newRow("--log=FILE") << QStringList{"--log=会话.log"} << QStringLiteral("会话.log");
    }
    void parsesTheSessionLog() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, log);
        // parseArguments expects the program name first, as in argv; the rows hold only what
        // follows it.
        const startup::Options options =
            startup::parseArguments(QStringList{QStringLiteral("radiodemo")} + arguments);
        QCOMPARE(options.logPath, log);
        QVERIFY(options.problems.isEmpty());
    }

    // What is wrong with the configuration file is said once on standard error, and the tool
    // goes on without what could not be used; a file that is not a regular file that can be
    // read is never opened (a FIFO would block the start for ever) nor written.
    void listingWithABadConfiguration_data() {
        // The kind decides what the test puts in the place of ports.ini; the problem is text that
        // standard error must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("[com] 8=/dev/ptmx")
            << QStringLiteral("ptmx")
            << QStringLiteral("ports.ini [com] 8=/dev/ptmx：/dev/ptmx 是伪终端复用设备，不是串口");
        QTest::newRow("FIFO") << QStringLiteral("fifo")
                              << QStringLiteral(
                                     "ports.ini 不是普通文件（是命名管道、设备或套接字）");
        QTest::newRow("folder") << QStringLiteral("folder")
                                << QStringLiteral("ports.ini 是一个文件夹");
        QTest::newRow("unreadable")
            << QStringLiteral("unreadable") << QStringLiteral("ports.ini 没有读取权限");
    }
    void listingWithABadConfiguration() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("radiodemo")));
        const QString file = home.filePath(QStringLiteral("radiodemo/ports.ini"));
        QString program = tool();
        QStringList arguments{QStringLiteral("--list-ports")};
        if (kind == QLatin1String("fifo")) {
            // Mode 0600 lets the owner read it, so only its type can be the reason for refusing
            // it.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(file));
        } else {
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // The mapping 3=sim is a good one: if it turned up in the list, the unreadable file
            // would have been read after all.
            ini.write(kind == QLatin1String("ptmx") ? "[com]\n8=/dev/ptmx\n" : "[com]\n3=sim\n");
        }
        if (kind == QLatin1String("unreadable")) {
            QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
            // Permission bits do not stop root, so taking away the read permission is not enough
            // when the tests run as root.
            if (::geteuid() == 0) {
                // Root reads any file: the tool runs as the user nobody, who may only pass the
                // folders on the way.
                program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
                if (program.isEmpty())
                    QSKIP("setpriv is not installed");
                // setpriv changes the user and group, drops the extra groups and then runs the
                // tool with the arguments that follow its path.
                arguments =
                    QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), tool()} +
                    arguments;
                // QTemporaryDir makes its folder for the owner alone. Without the right to pass
                // through, the other user would fail at the folder and not at the file this row is
                // about.
                for (const QString &folder :
                     {home.path(), home.filePath(QStringLiteral("radiodemo"))})
                    QVERIFY(QFile::setPermissions(
                        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ExeOther));
            }
        }
        const QFileInfo before(file);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child alone; this process and the other tests stay with m_config.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(10000);
        // A failed QVERIFY2 returns from the test at once, so a tool that hangs is killed and
        // waited for before the check.
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        QVERIFY2(finished, "the tool did not finish");
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Each message starts with this prefix, so counting it shows that the problem was told
        // exactly once.
        QCOMPARE(err.count(QStringLiteral("radiodemo: ")), 1);
        QVERIFY2(err.contains(problem), qPrintable(err));
        // Neither the refused device of the first row nor the mapping in the unreadable file may
        // be listed.
        QVERIFY2(!out.contains(QStringLiteral("/dev/ptmx")) && !out.contains(QStringLiteral("sim")),
                 qPrintable(out));
        // The listing ends by naming the configuration file, even one that could not be used.
        QVERIFY2(out.endsWith(QStringLiteral("配置文件：") + file + u'\n'), qPrintable(out));
        const QFileInfo after(file);
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.lastModified(), before.lastModified());
    }

    // A reader that went away (`radiodemo --list-ports | head -0`) never ends the tool by
    // SIGPIPE: its writes fail, and it ends as it would have.
    void readerGoneIsNoSignal() {
        QProcess process;
        // Runs in the child between fork and exec, where only plain system calls such as these are
        // allowed. With the read end closed, standard output is a pipe nobody reads, and a write
        // to it gives EPIPE or, unless ignored, SIGPIPE.
        process.setChildProcessModifier([] {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], STDOUT_FILENO);
            }
        });
        process.start(tool(), {QStringLiteral("--list-ports"), QStringLiteral("--com"),
                               QStringLiteral("2=sim")});
        QVERIFY(process.waitForFinished(20000));
        // Death by a signal would show as CrashExit, and the exit code means something only after
        // a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // A log file that cannot be made, or is not a file, stops the tool before its window, saying
    // why, at once: a FIFO nobody reads is never waited on.
    void logFileThatCannotBeOpened_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder")
            << QStringLiteral("missing") << QStringLiteral("没有那个文件或目录");
        QTest::newRow("FIFO nobody reads")
            << QStringLiteral("fifo") << QStringLiteral("命名管道（FIFO），只写入普通文件");
    }
    void logFileThatCannotBeOpened() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // None of these folders exists, so the file cannot be created; the FIFO row replaces the
        // path.
        QString path = m_config.path() + QStringLiteral("/no/such/dir/s.log");
        if (kind == QLatin1String("fifo")) {
            path = m_config.path() + QStringLiteral("/s.fifo");
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        QProcess process;
        process.start(tool(), {QStringLiteral("--log"), path});
        // Opening a FIFO for writing normally blocks until a reader comes. None does here, so a
        // tool that waited would run into this limit.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("radiodemo: 无法打开记录文件 ") + path),
                 qPrintable(err));
        QVERIFY2(err.contains(reason), qPrintable(err));
        // Clears the FIFO out of the folder the tests share; in the other row there is nothing to
        // remove, and the result is ignored.
        QFile::remove(path);
    }
};

// No GUI application is made, so the test process itself needs no display; applicationDirPath
// still needs the core application this macro creates.
QTEST_GUILESS_MAIN(CommandLine)
#include "tst_commandline.moc"
