// The tool on the host with its port a port agent's in the guest of scripts/uart-vm, where the
// kernel's real drivers drive the device: the 16550A on the ISA bus (8250), one on PCI
// (8250_pci) and QEMU's FTDI adapter (ftdi_sio). The broker is a mosquitto on the host's loopback,
// started here; the guest reaches it at 10.0.2.2 through QEMU's user-mode network, and runs an
// agent "vm-PORT" on each port (portlender.h). The far end's record (farendlog.h) shows what
// went over the guest's line, as in the guest's own rows (guesttests.cpp). UART_VM_JOB is the
// guest's shared folder, UART_VM_FAREND the far end's.

#include "forms/demo/demo.h"
#include "remote/agentlist.h"
#include "remote/remoteaddress.h"
#include "remote/remoteports.h"
#include "serial/portregistry.h"
#include "support/airengines.h"
#include "support/freshtool.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "uartvm/farendlog.h"
#include "uartvm/windowrows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");
// The transmit FIFO of QEMU's 16550A.
constexpr qint64 kUartFifoBytes = 16;
// The guest's own tests run before its agents start.
constexpr int kAgentsWaitMs = 600'000;

QString job(const QString &file) {
    return qEnvironmentVariable("UART_VM_JOB") + QLatin1Char('/') + file;
}

// "已发出 N 字节，未发出的 M 字节已丢弃。" in a box: N and M, or -1 where there is none.
std::pair<qint64, qint64> wentAndDropped(const QString &text) {
    static const QRegularExpression counts(
        QStringLiteral("已发出 (\\d+) 字节(，未发出的 (\\d+) 字节已丢弃)?"));
    const QRegularExpressionMatch match = counts.match(text);
    if (!match.hasMatch())
        return {-1, -1};
    return {match.captured(1).toLongLong(),
            match.captured(3).isEmpty() ? -1 : match.captured(3).toLongLong()};
}

} // namespace

class RemoteGuestSerial : public QObject {
    Q_OBJECT

    QTemporaryDir m_brokerFolder;
    std::unique_ptr<MqttBroker> m_broker;
    std::unique_ptr<FreshTool> m_tool;
    QElapsedTimer m_run;
    QByteArray m_function;
    qint64 m_answersRead = 0;

    demo &main() { return demo::instance(); }

    QString address(const QString &port) const {
        return QStringLiteral("vm-%1@127.0.0.1:%2").arg(port).arg(m_broker->port());
    }
    void openOn(const QString &port, MessageBoxes &boxes) {
        PortRegistry::instance().map(2, QStringLiteral("remote:") + address(port));
        main().Show();
        const qsizetype before = boxes.shown().size();
        QVERIFY2(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")),
                 qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, kOpened);
        QCOMPARE(main().MSComm1.backend()->name(), QStringLiteral("remote:vm-") + port);
    }
    // How many of the guest's agents the broker lists.
    qsizetype agentsListed() const {
        const auto listed = listAgents(
            std::get<RemoteAddress>(readRemoteAddress(address(QStringLiteral("isa")))).broker,
            2000);
        const auto *agents = std::get_if<QList<ListedAgent>>(&listed);
        if (!agents)
            return -1;
        return std::count_if(kFarEndPorts.begin(), kFarEndPorts.end(), [&](const QString &port) {
            return std::any_of(agents->begin(), agents->end(), [&](const ListedAgent &agent) {
                return agent.name == QStringLiteral("vm-") + port;
            });
        });
    }
    // Asks the guest to unbind or bind a port's driver; true once it says it did.
    bool askGuest(const QByteArray &request) {
        QFile requests(job(QStringLiteral("agents.in")));
        if (!requests.open(QIODevice::Append) || requests.write(request + '\n') < 0)
            return false;
        requests.close();
        QByteArray answer;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                QFile answers(job(QStringLiteral("agents.out")));
                if (!answers.open(QIODevice::ReadOnly) || !answers.seek(m_answersRead))
                    return false;
                answer = answers.readLine();
                if (!answer.endsWith('\n'))
                    return false;
                m_answersRead += answer.size();
                return true;
            },
            20000));
        qInfo("guest: %s", answer.trimmed().constData());
        return answer == request + " ok\n";
    }
    // The window on the agent's device again, and two bytes through it with DTR down.
    void sendsAgain(const QString &port, MessageBoxes &boxes) {
        FarEndLog far(port);
        openOn(port, boxes);
        const qsizetype again = far.mark();
        main().Text2.setText(QStringLiteral("xy"));
        main().Command3_Click();
        QVERIFY(far.waitReceived(again, 2, 10000));
        QVERIFY(far.waitFor(again, "dtr", 1, 10000));
        verifyDtrAround(DtrAroundPayload::of(far.since(again), 2), "xy");
    }

private slots:
    void initTestCase() {
        m_run.start();
        QVERIFY(m_brokerFolder.isValid());
        m_broker = std::make_unique<MqttBroker>(
            m_brokerFolder.path(), QStringLiteral("allow_anonymous true\nset_tcp_nodelay true"));
        QVERIFY(m_broker->start());
        // The guest starts its agents once it knows where the broker is.
        QFile broker(job(QStringLiteral("broker.new")));
        QVERIFY(broker.open(QIODevice::WriteOnly));
        broker.write(QStringLiteral("10.0.2.2:%1\n").arg(m_broker->port()).toUtf8());
        broker.close();
        QVERIFY(QFile::rename(broker.fileName(), job(QStringLiteral("broker"))));
        const bool present =
            QTest::qWaitFor([&] { return agentsListed() == kFarEndPorts.size(); }, kAgentsWaitMs);
        QVERIFY2(present, "the guest's agents did not come");
        std::fprintf(stderr, "== %6.1f s: the guest's agents are there\n",
                     double(m_run.elapsed()) / 1000);
    }
    // The guest stops its agents (SIGTERM): each clears its presence as it goes.
    void cleanupTestCase() {
        QFile requests(job(QStringLiteral("agents.in")));
        QVERIFY(requests.open(QIODevice::Append));
        requests.write("done\n");
        requests.close();
        QVERIFY(QTest::qWaitFor([&] { return agentsListed() == 0; }, 30000));
    }
    void init() {
        if (m_function != QTest::currentTestFunction()) {
            m_function = QTest::currentTestFunction();
            std::fprintf(stderr, "== %6.1f s: %s\n", double(m_run.elapsed()) / 1000,
                         m_function.constData());
            std::fflush(stderr);
        }
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        registerRemotePorts(PortRegistry::instance());
    }
    void cleanup() { m_tool.reset(); }

    // The rows the guest runs on its own devices (windowrows.h), here through the agents.
    void payloadThenQuery_data() {
        QTest::addColumn<QString>("port");
        for (const QString &port : kFarEndPorts)
            QTest::newRow(qPrintable(port)) << port;
    }
    void payloadThenQuery() {
        QFETCH(QString, port);
        MessageBoxes boxes;
        openOn(port, boxes);
        payloadThenQueryRow(port, boxes);
    }
    void replyWhoseDsrFallsEarly_data() { dsrFallsEarlyRows(); }
    void replyWhoseDsrFallsEarly() {
        QFETCH(QString, port);
        QFETCH(int, dsrBytes);
        MessageBoxes boxes;
        openOn(port, boxes);
        replyWhoseDsrFallsEarlyRow(port, dsrBytes, boxes);
    }

    // Esc in the middle of a send: the agent drops what its driver holds and says what went.
    // The box's counts make up the payload; the far end gets what went, a prefix of the
    // payload, and at most the UART's FIFO more (what moved into it while the stop was made);
    // DTR rises only after the last byte that went out.
    // On the 16550 ports only: QEMU's FTDI model holds the guest while a USB transfer goes out.
    void stopMidSend_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("isa") << QStringLiteral("isa");
        QTest::newRow("pci") << QStringLiteral("pci");
    }
    void stopMidSend() {
        QFETCH(QString, port);
        FarEndLog far(port);
        MessageBoxes boxes;
        openOn(port, boxes);
        boxes.clear();
        const qsizetype mark = far.mark();
        const QByteArray sent = payload(600);
        main().Text2.setText(QString::fromLatin1(sent));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 50, 10000));
        QVERIFY2(main().statusLine.isSending(), qPrintable(main().statusLine.text()));
        main().stopsend(); // what Esc and the send area's 停止发送 do
        QVERIFY(boxes.waitFor(1, 20000));
        const auto [went, dropped] = wentAndDropped(boxes.shown().first().text);
        QVERIFY2(went > 0 && dropped > 0 && went + dropped == sent.size(),
                 qPrintable(boxes.shown().first().text));
        QVERIFY(far.waitFor(mark, "dtr", 1, 10000));
        QTest::qWait(500);
        const DtrAroundPayload d = DtrAroundPayload::of(far.since(mark), sent.size());
        qInfo("%s; the tool said %lld sent", qPrintable(d.describe()), went);
        QVERIFY(d.bytes.size() < sent.size());
        QCOMPARE(d.bytes, sent.left(d.bytes.size()));
        QVERIFY2(d.bytes.size() >= went && d.bytes.size() <= went + kUartFifoBytes + 1,
                 qPrintable(d.describe()));
        QVERIFY2(d.roseUs > d.lastByteUs, qPrintable(d.describe()));
        QCOMPARE(d.withDtr, QByteArray());
    }

    // The device goes away in the middle of a send (its driver unbound in the guest, as an
    // unplugged adapter's is): one box, a lost device naming the agent, with what the agent
    // counted as gone out; bound again, the port opens and sends again.
    // The ISA port is left out: its platform device carries the guest's console too.
    void removedMidSend_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("pci") << QStringLiteral("pci");
        QTest::newRow("usb") << QStringLiteral("usb");
    }
    void removedMidSend() {
        QFETCH(QString, port);
        FarEndLog far(port);
        MessageBoxes boxes;
        openOn(port, boxes);
        const qsizetype mark = far.mark();
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 30, 10000));
        QVERIFY(askGuest("unbind " + port.toLatin1()));
        QVERIFY(boxes.waitFor(2, 20000));
        const QString told = boxes.shown()[1].text;
        QVERIFY2(told.contains(QStringLiteral("已断开")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("vm-") + port), qPrintable(told));
        QVERIFY(!main().MSComm1.PortOpen());
        QTest::qWait(500);
        QCOMPARE(boxes.shown().size(), 2);
        // As in the guest's own row: to within the FIFO the kernel clears as it shuts the port
        // down; QEMU's FTDI model may have passed the whole payload on before the unbind.
        const qint64 went = wentAndDropped(told).first;
        const qsizetype arrived = far.receivedSince(mark).size();
        qInfo("%s: said %lld sent, %lld arrived", qPrintable(port), went, qint64(arrived));
        if (port == QLatin1String("pci"))
            QVERIFY2(went >= 0 && std::abs(went - qint64(arrived)) <= kUartFifoBytes,
                     qPrintable(told));
        else
            QVERIFY2(went >= 0 || arrived == 600, qPrintable(told));

        QVERIFY(askGuest("bind " + port.toLatin1()));
        sendsAgain(port, boxes);
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    RemoteGuestSerial tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "remotetests.moc"
