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

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");
const QString kAlreadyOpen = QStringLiteral("该串口已经打开！请重新设置。");
constexpr int64_t kCharTimeUs1200 = 10'000'000 / 1200;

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
};

QTEST_MAIN(RemotePortVuart)
#include "tst_remoteport_vuart_pty.moc"
