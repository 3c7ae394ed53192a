#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/airlink.h"
#include "sim/simulatedmodule.h"
#include "sim/simulatedports.h"
#include "support/airengines.h"
#include "support/freshtool.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/testports.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

// Another tool, in a process of its own (tests/support/airtool.cpp), on the same channel.
class OtherTool {
public:
    OtherTool(const QString &target, const QString &folder) {
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output += m_process.readAllStandardOutput();
            for (qsizetype end; (end = m_output.indexOf('\n')) >= 0;) {
                const QByteArray line = m_output.left(end);
                m_output.remove(0, end + 1);
                if (line == "ready")
                    m_ready = true;
                else if (line.startsWith("recv "))
                    m_received = QString::fromUtf8(QByteArray::fromHex(line.mid(5)));
            }
        });
        m_process.start(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/radiodemo_airtool"),
                        {target});
    }
    ~OtherTool() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool waitReady() {
        return QTest::qWaitFor([&] { return m_ready; }, 20000);
    }
    void send(const QString &text) { m_process.write("send " + text.toUtf8().toHex() + '\n'); }
    // What its receive area shows, once that is `expected` (or the time is up).
    QString received(const QString &expected) {
        static_cast<void>(QTest::qWaitFor([&] { return m_received == expected; }, 10000));
        return m_received;
    }
    // Ends it as its user would, by closing its main window.
    bool quit() {
        m_process.write("quit\n");
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 10000) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
    QString m_received;
};

} // namespace

// This process is one tool, with its real main window on the offscreen platform; the others are
// tool processes of their own. They share one channel on a session bus of the test's own.
class TestAirTools : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;
    std::unique_ptr<FreshTool> m_tool; // where the data sender stages its file
    std::unique_ptr<MessageBoxes> m_boxes;

    static demo &main() { return demo::instance(); }
    static QString target() { return QStringLiteral("sim:tools-%1").arg(getpid()); }
    // This tool sends `text` from its send area, in character form.
    static void send(const QString &text) {
        main().Text2.setText(text);
        main().Command3_Click();
    }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
        m_bus->useAsSessionBus();
    }
    void cleanupTestCase() { m_bus.reset(); }
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        registerSimulatedPorts(PortRegistry::instance());
        PortRegistry::instance().map(2, target());
        m_boxes = std::make_unique<MessageBoxes>();
    }
    void cleanup() {
        m_tool.reset();
        m_boxes.reset();
    }

    // Text both ways between two windows; the first tool goes and the one left talks to the next.
    void twoToolsTalk() {
        auto first = std::make_unique<OtherTool>(target(), m_tool->folder().path());
        QVERIFY(first->waitReady());

        openOnStartedModule(main(), *m_boxes);
        if (QTest::currentTestFailed())
            return;
        auto *module = qobject_cast<SimulatedModule *>(main().MSComm1.backend());
        QVERIFY(module);
        auto *link = qobject_cast<AirLink *>(module->link());
        QVERIFY(link);
        QSignalSpy notices(link, &AirLink::notice);

        const QString hello = QStringLiteral("你好，这里是第二个窗口。ABC 123 ~!@#");
        send(hello);
        QCOMPARE(first->received(hello), hello);
        const QString answer = QStringLiteral("收到：数传模块 433.000 MHz");
        first->send(answer);
        QTRY_COMPARE(main().Text1.Text(), answer);

        QVERIFY(first->quit());

        OtherTool second(target(), m_tool->folder().path());
        QVERIFY(second.waitReady());
        const QString again = QStringLiteral("第二轮");
        send(again);
        QCOMPARE(second.received(again), again);
        second.send(QStringLiteral("好"));
        QTRY_COMPARE(main().Text1.Text(), answer + QStringLiteral("好"));
        QVERIFY(second.quit());

        QCOMPARE(m_boxes->shown().size(), 2); // nothing else to tell the user
        QVERIFY(notices.isEmpty());
        QVERIFY(main().MSComm1.PortOpen());
    }
};

QTEST_MAIN(TestAirTools)
#include "tst_airtools.moc"
