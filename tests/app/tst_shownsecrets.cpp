/*
 * Checks that a password in a port's options is masked, first by passing single strings to the
 * masking function, then by making the status line, session log, port list, argument errors and
 * the built tool print such a port. Both tests are data-driven: a _data slot fills the rows and
 * the slot of the same name runs once for each. Every row of the second test collects its output
 * in one string, which the same two closing checks search for the masked port and for the secret.
 */
#include "app/startup.h"
#include "forms/demo/logic/statusline.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "serial/shownportname.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The closing check searches whole outputs for this text, so it must be unusual enough not to
// occur there by chance.
const QString kSecret = QStringLiteral("s3cr3t-Pw");
const QString kChannel =
    QStringLiteral("sim:lab1@127.0.0.1:1?user=ana&password=") + kSecret + QStringLiteral("&tls=0");
const QString kShown = QStringLiteral("sim:lab1@127.0.0.1:1?user=ana&password=***&tls=0");

// A file that cannot be opened gives the same empty string as an empty one, so the caller first
// looks for a line it expects.
QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A password given in a port's options is never shown: each place that prints a port prints
// password=*** in its stead, and the rest of the port as it was given.
class ShownSecrets : public QObject {
    Q_OBJECT

    static QString tool() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo");
    }

    QTemporaryDir m_config;

private slots:
    // Runs once before the other slots. The tool started later inherits this variable, so the
    // configuration folder it names is an empty one, not the user's.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    void shownportname_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shown");
        QTest::newRow("device") << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("plain module") << QStringLiteral("sim") << QStringLiteral("sim");
        QTest::newRow("channel without a password") << QStringLiteral("sim:AIR?id=1234&loss=10")
                                                    << QStringLiteral("sim:AIR?id=1234&loss=10");
        QTest::newRow("password first") << QStringLiteral("sim:A@h?password=x&user=u")
                                        << QStringLiteral("sim:A@h?password=***&user=u");
        QTest::newRow("password between") << kChannel << kShown;
        // The value ends at the next &: of password=p&q only p is masked, and q stays as the start
        // of another option.
        QTest::newRow("password last") << QStringLiteral("sim:A@h:1883?user=u&password=p&q")
                                       << QStringLiteral("sim:A@h:1883?user=u&password=***&q");
        QTest::newRow("empty password")
            << QStringLiteral("sim:A@h?password=") << QStringLiteral("sim:A@h?password=***");
        QTest::newRow("password file is a path, shown")
            << QStringLiteral("sim:A@h?passwordfile=/home/ana/.air")
            << QStringLiteral("sim:A@h?passwordfile=/home/ana/.air");
        // The name counts only at the start of an option, after ? or &; here password=x is the
        // value of user.
        QTest::newRow("a user named password= is no password")
            << QStringLiteral("sim:A@h?user=password=x")
            << QStringLiteral("sim:A@h?user=password=x");
    }
    void shownportname() {
        QFETCH(QString, target);
        QFETCH(QString, shown);
        // Without the :: the name would find this slot, which takes no arguments, instead of the
        // function under test.
        QCOMPARE(::shownportname(target), shown);
    }

    // Every place the tool prints a port, with a port that carries a password.
    void everyPlaceHidesThePassword_data() {
        QTest::addColumn<QString>("place");
        // The test picks its branch by comparing these exact strings, and a name it does not match
        // falls through to the branch that runs the tool.
        for (const char *place : {"status line", "session log", "port list", "--com given twice",
                                  "--list-ports of the tool", "--com refused by the tool"})
            QTest::newRow(place) << QString::fromLatin1(place);
    }
    void everyPlaceHidesThePassword() {
        QFETCH(QString, place);
        const bool refused = place == QLatin1String("--com refused by the tool");
        QString printed;
        if (place == QLatin1String("status line") || place == QLatin1String("session log")) {
            PortRegistry registry;
            installBackend(registry, 2, std::make_unique<ScriptedPort>(kChannel));
            MSComm comm(registry);
            StatusLine status(comm);
            QTemporaryDir dir;
            SessionLog log;
            const QString path = dir.filePath(QStringLiteral("session.log"));
            QVERIFY(!log.start(path));
            // Follows the port before it opens, so that the opening is logged.
            log.follow(comm);
            comm.setCommPort(2);
            comm.setPortOpen(true);
            QVERIFY(comm.PortOpen());
            if (place == QLatin1String("status line")) {
                QTRY_VERIFY(status.text().contains(QStringLiteral("COM2")));
                printed = status.text();
            } else {
                log.stop();
                printed = fileText(path);
                QVERIFY(printed.contains(QStringLiteral("串口打开 COM2 ")));
            }
        } else if (place == QLatin1String("port list")) {
            PortRegistry registry;
            // Both callbacks are stubs: this row lists the port but never opens it, so a null
            // backend will do.
            registry.registerKindWithOptions(
                QStringLiteral("sim"), [](const QString &) { return QString(); },
                [](const QString &) { return std::unique_ptr<PortBackend>(); });
            QVERIFY(registry.mapArguments({QStringLiteral("4=") + kChannel}).isEmpty());
            printed = startup::portList(registry).join(u'\n');
            QVERIFY(printed.contains(QStringLiteral("4  ")));
        } else if (place == QLatin1String("--com given twice")) {
            PortRegistry registry;
            // The second target ends in tls=0x, so its masked form still begins with kShown and
            // the closing check holds whichever of the two is reported.
            printed = registry
                          .mapArguments({QStringLiteral("4=") + kChannel,
                                         QStringLiteral("4=") + kChannel + QStringLiteral("x")})
                          .join(u'\n');
            QVERIFY(printed.contains(QStringLiteral("给了两次")));
        } else {
            // A loss beyond 100 is refused; the message repeats the argument.
            const QString argument = QStringLiteral("4=") + kChannel +
                                     (refused ? QStringLiteral("&loss=101") : QString());
            QProcess process;
            process.start(tool(),
                          {QStringLiteral("--com"), argument, QStringLiteral("--list-ports")});
            QVERIFY(process.waitForFinished(10000));
            // Both streams are joined, so the secret is looked for in all that the tool prints.
            printed =
                QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
            QVERIFY2(printed.contains(refused ? QStringLiteral("loss") : QStringLiteral("4  ")),
                     qPrintable(printed));
        }
        QVERIFY2(printed.contains(refused ? kShown + QStringLiteral("&loss=101") : kShown),
                 qPrintable(printed));
        // Needed besides the check above, since an output could mask the port in one place and
        // print it in full in another.
        QVERIFY2(!printed.contains(kSecret), qPrintable(printed));
    }
};

QTEST_GUILESS_MAIN(ShownSecrets)
#include "tst_shownsecrets.moc"
