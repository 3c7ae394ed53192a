#include "app/startup.h"
#include "serial/portregistry.h"
#include "support/scriptedport.h"

#include <QProcess>
#include <QtTest>
#include <memory>

// The command line as a user types it, through the tool itself where it needs no device.
class CommandLine : public QObject {
    Q_OBJECT

    static QString tool() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo");
    }

    QTemporaryDir m_config;

private slots:
    // Before any QSettings of this process: Qt reads the variable once.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    // The numbers and mappings live in the user's configuration, where QSettings keeps it.
    void configurationLivesUnderTheUsersConfigDirectory() {
        QCOMPARE(PortRegistry::defaultConfigFile(),
                 m_config.path() + QStringLiteral("/radiodemo/ports.ini"));
    }

    // Each wrong command line is refused with a message naming what is wrong, in Chinese.
    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("--help extra")
            << QStringList{"--help", "extra"} << QStringLiteral("未知参数：extra");
        QTest::newRow("unknown option")
            << QStringList{"--baud"} << QStringLiteral("未知参数：--baud");
        QTest::newRow("--help=x") << QStringList{"--help=x"}
                                  << QStringLiteral("未知参数：--help=x");
        QTest::newRow("-x") << QStringList{"-x"} << QStringLiteral("未知参数：-x");
        QTest::newRow("option after --")
            << QStringList{"--", "--list-ports"} << QStringLiteral("未知参数：--list-ports");
        QTest::newRow("--com without mapping")
            << QStringList{"--com"}
            << QStringLiteral("--com 后缺少 N=设备路径、N=sim 或 N=sim:信道名");
        QTest::newRow("--com 2= twice")
            << QStringList{"--com", "2=sim", "--com", "2=/dev/ttyUSB0"}
            << QStringLiteral("--com：串口编号 2 给了两次（sim 和 /dev/ttyUSB0）");
        QTest::newRow("--com 2=/dev/ptmx")
            << QStringList{"--com", "2=/dev/ptmx"}
            << QStringLiteral("--com 2=/dev/ptmx：/dev/ptmx 是伪终端复用设备，不是串口");
        QTest::newRow("--com 2=") << QStringList{"--com=2="}
                                  << QStringLiteral("--com “2=”缺少设备路径");
        QTest::newRow("--log without a file")
            << QStringList{"--log"} << QStringLiteral("--log 后缺少文件名");
        QTest::newRow("--com x") << QStringList{"--com", "x"}
                                 << QStringLiteral("--com “x”应为 N=设备路径、N=sim 或 "
                                                   "N=sim:信道名，N 为 1 到 32767 之间的串口编号");
    }
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess process;
        process.start(tool(), arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("radiodemo: ") + message + u'\n'), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("用法: radiodemo")), qPrintable(err));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // A path that is not valid text in the locale's encoding cannot be opened by the name Qt
    // gets: it is refused at once, not later as an invalid port number.
    void pathNotValidText() {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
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
        for (const char *option :
             {"--com N=PATH", "--com N=sim", "--list-ports", "--log FILE", "--help"})
            QVERIFY2(out.contains(QLatin1String(option)), option);
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    void parsesOptions() {
        const startup::Options options = startup::parseArguments(
            {"radiodemo", "--com", "2=sim", "--com=3=/dev/ttyUSB0", "--list-ports"});
        QCOMPARE(options.comMappings, (QStringList{"2=sim", "3=/dev/ttyUSB0"}));
        QVERIFY(options.listPorts);
        QVERIFY(!options.help);
        QVERIFY(options.problems.isEmpty());
        QVERIFY(options.logPath.isEmpty());
    }

    void parsesTheSessionLog_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("log");
        QTest::newRow("--log FILE")
            << QStringList{"--com", "2=sim", "--log", "/tmp/s.log"} << QStringLiteral("/tmp/s.log");
        QTest::newRow("--log=FILE") << QStringList{"--log=会话.log"} << QStringLiteral("会话.log");
    }
    void parsesTheSessionLog() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, log);
        const startup::Options options =
            startup::parseArguments(QStringList{QStringLiteral("radiodemo")} + arguments);
        QCOMPARE(options.logPath, log);
        QVERIFY(options.problems.isEmpty());
    }

    // A log file that cannot be made stops the tool before its window, saying why.
    void logFileThatCannotBeOpened() {
        const QString path = m_config.path() + QStringLiteral("/no/such/dir/s.log");
        QProcess process;
        process.start(tool(), {QStringLiteral("--log"), path});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("radiodemo: 无法打开记录文件 ") + path),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(CommandLine)
#include "tst_commandline.moc"
