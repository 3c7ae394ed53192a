#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/airengines.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "toolkit/msgbox.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

// Another tool on the channel, in this process: its own registry and serial control.
class OtherTool {
public:
    explicit OtherTool(const QString &target) : comm(registry) {
        registerSimulatedPorts(registry);
        registry.map(2, target);
        comm.setSettings(QStringLiteral("19200,n,8,1"));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputMode(MSComm::comInputModeBinary);
        QObject::connect(&comm, &MSComm::OnComm, &comm, [this] {
            const bool dsr = comm.DSRHolding();
            (dsr ? replies : payload) += comm.InputBytes();
        });
    }
    PortRegistry registry;
    MSComm comm;
    QByteArray replies;
    QByteArray payload;
};

const QString kLost = QStringLiteral("独自工作");

} // namespace

// The main window on a shared channel whose session bus goes away.
class TestChannelNotice : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;
    std::unique_ptr<MessageBoxes> boxes;

    static QString channel() {
        QString name = QStringLiteral("notice-%1").arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag).replace(u' ', u'_');
        return name;
    }

    static void sendPayload(const QByteArray &bytes) {
        MSComm &comm = demo::instance().MSComm1;
        comm.setDTREnable(false);
        comm.setOutput(bytes);
        comm.setDTREnable(true);
    }

private slots:
    void init() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
        m_bus->useAsSessionBus();
        resetTool();
        boxes = std::make_unique<MessageBoxes>();
    }
    void cleanup() {
        resetTool();
        boxes.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_bus.reset();
    }

    void lostChannelToldOnceInTheWindow_data() {
        QTest::addColumn<bool>("boxUp"); // another box is up when the channel is lost
        QTest::newRow("no box up") << false;
        QTest::newRow("box up") << true;
    }

    // The window tells it once, in a box of its own after the one up; the port stays open and
    // the module works alone: payload reaches nobody, its queries are answered.
    void lostChannelToldOnceInTheWindow() {
        QFETCH(bool, boxUp);
        const QString target = QStringLiteral("sim:") + channel();
        auto other = std::make_unique<OtherTool>(target);
        other->comm.setPortOpen(true);
        QTRY_VERIFY(other->replies.size() >= 2); // its start report

        registerSimulatedPorts(PortRegistry::instance());
        PortRegistry::instance().map(2, target);
        demo &main = demo::instance();
        openOnStartedModule(main, *boxes);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(main.vars.replystate, int16_t(0));
        sendPayload("over the air");
        QTRY_COMPARE(other->payload, QByteArray("over the air"));
        boxes->clear();

        QSignalSpy notices(&main.MSComm1, &MSComm::portNotice);
        const auto loseChannel = [&] {
            m_bus.reset(); // the bus daemon ends
            other.reset();
            QVERIFY(notices.wait(5000));
        };
        qsizetype shownWhileUp = -1;
        if (boxUp) {
            boxes->setWhileShown([&](const MessageBoxes::Shown &shown) {
                if (shown.text != QStringLiteral("别的提示"))
                    return;
                loseChannel();
                QTest::qWait(200);
                shownWhileUp = boxes->shown().size();
            });
            QTimer::singleShot(0, [] { msgbox::MsgBox(QStringLiteral("别的提示")); });
            QVERIFY(boxes->waitFor(2));
            QCOMPARE(shownWhileUp, 1); // the notice waited for the box to go
            QCOMPARE(boxes->texts().first(), QStringLiteral("别的提示"));
        } else {
            loseChannel();
            QVERIFY(boxes->waitFor(1));
        }
        const MessageBoxes::Shown told = boxes->shown().last();
        QVERIFY2(told.text.contains(channel()) && told.text.contains(kLost), qPrintable(told.text));
        QVERIFY(told.exclamation);
        QCOMPARE(told.title, QStringLiteral("提示"));

        // Alone, it keeps working and says nothing more.
        for (int i = 0; i < 3; ++i)
            sendPayload("into the void");
        main.MSComm1.setOutput(QByteArray::fromHex("d7f4"));
        QTRY_COMPARE(command::instance().Text2.Text(), QStringLiteral("D7:F4:56:78:"));
        QTest::qWait(200);
        QVERIFY(main.MSComm1.PortOpen());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(boxes->shown().size(), boxUp ? 2 : 1);
    }

    // The bus daemon killed and started again at its address: the window says the channel was
    // lost and that it is back, and the session log has a line for each, after the opening.
    void outageAndReturnToldInTheWindowAndLog() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().section(u',', 0, 0).toUtf8());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("session.log"));
        demo &main = demo::instance();
        QVERIFY(!main.sessionlog.start(path));
        registerSimulatedPorts(PortRegistry::instance());
        PortRegistry::instance().map(2, QStringLiteral("sim:") + channel());
        openOnStartedModule(main, *boxes);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(main.vars.replystate, int16_t(0));
        boxes->clear();
        m_bus->kill();
        QVERIFY(boxes->waitFor(1, 10000));
        QVERIFY2(boxes->texts().first().contains(kLost), qPrintable(boxes->texts().first()));
        QVERIFY(m_bus->start());
        QVERIFY(boxes->waitFor(2, 20000));
        const QString back = boxes->texts().at(1);
        QVERIFY2(back.contains(channel()) && back.contains(QStringLiteral("已恢复")) &&
                     back.contains(QStringLiteral("重新连上会话总线")),
                 qPrintable(back));
        QVERIFY(main.MSComm1.PortOpen());
        main.sessionlog.stop();
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        const qsizetype opened = text.indexOf(QStringLiteral(" 串口打开 COM2"));
        const qsizetype lost = text.indexOf(QStringLiteral(" 信道中断 ") + channel() + u'：');
        const qsizetype returned = text.indexOf(QStringLiteral(" 信道恢复 ") + channel() + u'：');
        QVERIFY2(opened >= 0 && lost > opened && returned > lost, qPrintable(text));
    }

    // A channel that cannot be reached at all is told while the port opens: the window shows it
    // once, after the box that says the port opened, and the module starts alone.
    void unreachableChannelToldAfterOpening() {
        const QByteArray nowhere = "unix:abstract=radiodemo-no-bus-" + QByteArray::number(getpid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
        registerSimulatedPorts(PortRegistry::instance());
        PortRegistry::instance().map(2, QStringLiteral("sim:") + channel());
        demo &main = demo::instance();
        main.Show();
        QVERIFY(main.opencomport(QStringLiteral("19200"), QStringLiteral("2")));
        QVERIFY(boxes->waitFor(3));
        QTRY_COMPARE(main.vars.replystate, int16_t(0));
        QTest::qWait(200);
        const QStringList texts = boxes->texts();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.first(), QStringLiteral("该串口已经成功打开！"));
        QVERIFY(texts.contains(QStringLiteral("模块已经开始工作！")));
        const QStringList told = texts.filter(kLost);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QString::fromLatin1(nowhere)), qPrintable(told.first()));
        QVERIFY(main.MSComm1.PortOpen());
        main.MSComm1.setOutput(QByteArray::fromHex("d7f4"));
        QTRY_COMPARE(command::instance().Text2.Text(), QStringLiteral("D7:F4:12:34:"));
    }
};

QTEST_MAIN(TestChannelNotice)
#include "tst_channelnotice.moc"
