#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "remote/remoteaddress.h"
#include "remote/remoteport.h"
#include "remote/remoteports.h"
#include "serial/portregistry.h"
#include "support/agentthread.h"
#include "support/airengines.h"
#include "support/formtesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/virtualuart.h"
#include "support/workingfolder.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");
const QString kAlreadyOpen = QStringLiteral("该串口已经打开！请重新设置。");
constexpr int64_t kCharTimeUs1200 = 10'000'000 / 1200;

// "已发出 N 字节，未发出的 M 字节已丢弃。" in a box: N and M.
std::pair<qint64, qint64> wentAndDropped(const QString &text) {
    static const QRegularExpression counts(
        QStringLiteral("已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃"));
    const QRegularExpressionMatch match = counts.match(text);
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

QByteArray payload(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

} // namespace

// The main window on a port agent's device, through a real broker: the agent (in this process,
// on the virtual UART) does what a local device port does, and every row below is a row the
// window passes on a local device.
class RemotePortVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_brokerFolder;
    std::unique_ptr<MqttBroker> m_broker;

    demo &main() { return demo::instance(); }

    RemoteAddress address() const {
        return std::get<RemoteAddress>(
            readRemoteAddress(QStringLiteral("lab-a-1@127.0.0.1:%1").arg(m_broker->port())));
    }
    QString target() const {
        return QStringLiteral("remote:lab-a-1@127.0.0.1:%1").arg(m_broker->port());
    }
    // An agent on `device`, once the broker has its presence.
    std::unique_ptr<AgentThread> agentOn(const QString &device) {
        auto agent = std::make_unique<AgentThread>(device, address());
        if (!agent->waitPresent(10000))
            return nullptr;
        return agent;
    }
    void openOn(MessageBoxes &boxes, const QString &baud) {
        PortRegistry::instance().map(2, target());
        main().Show();
        const qsizetype before = boxes.shown().size();
        const bool opened = main().opencomport(baud, QStringLiteral("2"));
        QVERIFY2(opened, qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, kOpened);
    }

private slots:
    void init() {
        resetTool();
        registerRemotePorts(PortRegistry::instance());
        m_folder = std::make_unique<WorkingFolder>();
        QVERIFY(m_folder->isValid());
        m_brokerFolder = std::make_unique<QTemporaryDir>();
        m_broker = std::make_unique<MqttBroker>(m_brokerFolder->path(),
                                                QStringLiteral("allow_anonymous true"));
        QVERIFY(m_broker->start());
    }
    void cleanup() {
        resetTool();
        m_broker.reset();
        m_brokerFolder.reset();
        m_folder.reset();
    }

    // As on a local device: DTR falls before the payload's first byte and rises only once its
    // last has left the far end's line and a character time has passed (a 16550's FIFO too); a
    // query clicked halfway waits behind the payload, goes out with DTR raised, and its reply,
    // marked by DSR beside the device, fills the field.
    void payloadThenQueryAtTheBaudRate_data() {
        QTest::addColumn<int>("hiddenBytes");
        QTest::addColumn<int>("count");
        QTest::newRow("3000 bytes, every byte in the output queue") << 0 << 3000;
        QTest::newRow("600 bytes, a 16550's FIFO") << 16 << 600;
    }
    void payloadThenQueryAtTheBaudRate() {
        QFETCH(int, hiddenBytes);
        QFETCH(int, count);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver({hiddenBytes, true});
        uart.answerAsModule(true);
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("1200"));
        QCOMPARE(main().MSComm1.backend()->name(), QStringLiteral("remote:lab-a-1"));
        QTRY_VERIFY(uart.dtr());

        const QByteArray sent = payload(count);
        main().Text2.setText(QString::fromLatin1(sent));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(count / 2, 20000));

        mulesets &window = mulesets::instance();
        const bool shown = formtesting::whileModal(
            window, [&] { main().Command4_Click(); },
            [&] {
                window.Command1_Click(); // 频率(&F)
                QTRY_COMPARE_WITH_TIMEOUT(window.Text1.Text(), QStringLiteral("433000,433000"),
                                          30000);
            });
        QVERIFY(shown);

        QCOMPARE(uart.taken().toHex(), (sent + QByteArray::fromHex("d7ef")).toHex());
        QCOMPARE(uart.takenWithDtr(false), sent);
        QCOMPARE(uart.takenWithDtr(true).toHex(), QByteArray("d7ef"));
        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QCOMPARE(changes.size(), size_t(3)); // raised at opening, dropped, raised
        QVERIFY(!changes[1].raised);
        QCOMPARE(changes[1].bytesRead, int64_t(0));
        QVERIFY(changes[2].raised);
        QCOMPARE(changes[2].bytesRead, int64_t(sent.size()));
        const int64_t afterLast = changes[2].atUs - uart.takenAtUs(sent.size() - 1);
        QVERIFY2(afterLast >= kCharTimeUs1200, qPrintable(QString::number(afterLast)));
        QCOMPARE(main().Text1.Text(), QString());
    }

    // A module that drops DSR before the last byte of a reply, payload right behind it: as on
    // a local device, no payload byte ends up in a field, and every payload byte is shown.
    void replyWhoseDsrFallsEarly_data() {
        QTest::addColumn<int>("dsrBytes"); // of the frequency reply's eight
        for (int count : {1, 2, 3, 5, 7})
            QTest::newRow(qPrintable(QStringLiteral("DSR for %1 of 8 bytes").arg(count))) << count;
    }
    void replyWhoseDsrFallsEarly() {
        QFETCH(int, dsrBytes);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("1200"));
        const auto shown = [&] { return main().Text1.Text(); };
        uart.sendDroppingDsrAfter(QByteArray::fromHex("d7ef433000433000"), dsrBytes);
        uart.send("XYZ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZ")), 10000);
        uart.send(QByteArray::fromHex("d7fa"), true);
        QVERIFY(uart.waitSent(5000));
        uart.send("UVWXYZ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZ")), 10000);
        uart.send(QByteArray::fromHex("d7f41234"), true);
        QVERIFY(uart.waitSent(5000));
        uart.send("PQ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZPQ")), 10000);
        mulesets &window = mulesets::instance();
        const QString unread = QStringLiteral("******");
        QVERIFY2(window.Text1.Text() == unread ||
                     window.Text1.Text() == QStringLiteral("433000,433000"),
                 qPrintable(window.Text1.Text()));
        QCOMPARE(window.Text2.Text(), QStringLiteral("1234"));
        QCOMPARE(window.Text3.Text(), unread);
        QCOMPARE(window.Text4.Text(), unread);
        QCOMPARE(boxes.texts().count(QStringLiteral("频率设置完成！")), 1);
    }

    // Esc in the middle of a send: the agent drops what waits and reports what went; the box's
    // two counts make up the payload, what went is what the far end took (a 16550's FIFO goes
    // out after the stop and counts as sent), and DTR rises once the line is empty.
    // However long the agent takes between counting and dropping, no byte is counted wrong
    // (the line takes a byte before each count of the queue comes back).
    void stopInTheMiddleOfASend_data() {
        QTest::addColumn<int>("hiddenBytes");
        QTest::addColumn<bool>("countLags");
        QTest::newRow("output queue only") << 0 << false;
        QTest::newRow("a 16550's FIFO") << 16 << false;
        QTest::newRow("output queue only, the count a byte old") << 0 << true;
        QTest::newRow("a 16550's FIFO, the count a byte old") << 16 << true;
    }
    void stopInTheMiddleOfASend() {
        QFETCH(int, hiddenBytes);
        QFETCH(bool, countLags);
        VirtualUart uart(2400);
        QVERIFY(uart.isValid());
        uart.setDriver({hiddenBytes, true, countLags});
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("2400"));
        const QByteArray sent = payload(1200);
        main().Text2.setText(QString::fromLatin1(sent));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(100, 10000));
        main().stopsend();
        QVERIFY(boxes.waitFor(2));
        const auto [went, dropped] = wentAndDropped(boxes.shown()[1].text);
        QVERIFY2(went > 0 && went + dropped == sent.size(), qPrintable(boxes.shown()[1].text));
        QTRY_VERIFY_WITH_TIMEOUT(uart.dtr(), 10000);
        QTest::qWait(200);
        QCOMPARE(uart.bytesTaken(), went);
        QCOMPARE(uart.taken(), sent.left(went));
        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QCOMPARE(changes.back().bytesRead, went);
        QVERIFY(changes.back().atUs - uart.takenAtUs(went - 1) >= 10'000'000 / 2400);
    }

    // The device removed in the middle of a send: one box, the port closed, the agent's device
    // closed and free for the next tool.
    void deviceRemovedInTheMiddleOfASend() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("1200"));
        QVERIFY(!agent->holder().isEmpty());
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(50, 10000));
        uart.unplug();
        QVERIFY(boxes.waitFor(2));
        QVERIFY2(boxes.shown()[1].text.contains(QStringLiteral("已断开")),
                 qPrintable(boxes.shown()[1].text));
        QVERIFY2(boxes.shown()[1].text.contains(QStringLiteral("lab-a-1")),
                 qPrintable(boxes.shown()[1].text));
        QVERIFY(!main().MSComm1.PortOpen());
        QTRY_VERIFY(agent->holder().isEmpty());
        QTest::qWait(300);
        QCOMPARE(boxes.shown().size(), 2);
    }

    // One tool at a time: while another holds the agent's device, the window is told it is open
    // already; once that one closes it, the window opens it.
    void secondToolRefused() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        RemotePort other(address());
        LineSettings settings;
        settings.baud = 1200;
        QVERIFY(!other.open(settings));
        QVERIFY(other.isOpen());

        PortRegistry::instance().map(2, target());
        main().Show();
        MessageBoxes boxes;
        QVERIFY(!main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts(), QStringList{kAlreadyOpen});
        QVERIFY(other.isOpen());

        other.close();
        QTRY_VERIFY(agent->holder().isEmpty());
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts().last(), kOpened);
    }

    // The broker killed mid-send is a lost device: one box with the counts as the agent last
    // reported them; the agent closes the device (DTR as at a close), connects again when the
    // broker is back, and the port opens and sends again.
    void brokerKilledInTheMiddleOfASend() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("1200"));
        const QByteArray sent = payload(600);
        main().Text2.setText(QString::fromLatin1(sent));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(50, 10000));
        m_broker->kill();
        QVERIFY(boxes.waitFor(2, 20000));
        const QString told = boxes.shown()[1].text;
        QVERIFY2(told.contains(QStringLiteral("连接中断")), qPrintable(told));
        const auto [went, dropped] = wentAndDropped(told);
        QVERIFY2(went > 0 && went + dropped == sent.size(), qPrintable(told));
        QVERIFY(!main().MSComm1.PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(agent->holder().isEmpty(), 20000);
        const int64_t takenAtClose = uart.bytesTaken();
        QTest::qWait(300);
        QVERIFY2(uart.bytesTaken() <= takenAtClose + 1,
                 qPrintable(QString::number(uart.bytesTaken() - takenAtClose)));

        QVERIFY(m_broker->start());
        QVERIFY(agent->waitPresent(60000));
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        const int64_t before = uart.bytesTaken();
        main().Text2.setText(QStringLiteral("new"));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(before + 3, 10000));
        QTest::qWait(100);
        QCOMPARE(uart.taken().mid(before), QByteArray("new"));
    }
};

QTEST_MAIN(RemotePortVuart)
#include "tst_remoteport_vuart_pty.moc"
