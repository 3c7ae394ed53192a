#include "app/startup.h"

#include <QtTest>

// The command line: port mappings and the session log.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("mappings");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << QString() << QStringList{};
        QTest::newRow("--log FILE with a mapping")
            << QStringList{"--com", "2=sim", "--log", "/tmp/s.log"} << QStringList{"2=sim"}
            << QStringLiteral("/tmp/s.log") << QStringList{};
        QTest::newRow("--log=FILE") << QStringList{"--log=会话.log"} << QStringList{}
                                    << QStringLiteral("会话.log") << QStringList{};
        QTest::newRow("--log without a file") << QStringList{"--log"} << QStringList{} << QString()
                                              << QStringList{QStringLiteral("--log: 缺少文件名")};
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, mappings);
        QFETCH(QString, log);
        QFETCH(QStringList, problems);
        const startup::Options options =
            startup::parseArguments(QStringList{QStringLiteral("radiodemo")} + arguments);
        QCOMPARE(options.comMappings, mappings);
        QCOMPARE(options.logPath, log);
        QCOMPARE(options.problems, problems);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
