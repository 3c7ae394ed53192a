#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "linktest/linkreport.h"
#include "linktest/testpacket.h"
#include "remote/remoteaddress.h"
#include "remote/remoteports.h"
#include "serial/portregistry.h"
#include "support/agentthread.h"
#include "support/airengines.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/virtualuart.h"
#include "support/workingfolder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");

// The far end's bytes for the capture: under valgrind, whose receive path is some fifty times
// slower, a tenth of them.
qsizetype captureBytes() {
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return (qsizetype{1} << 20) / 10;
#endif
    return qsizetype{1} << 20;
}

QByteArray randomBytes(qsizetype count, quint32 seed) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Between the tool and the broker, both ways held back by `delayMs`, on a thread of its own (the
// tool's opening waits on the test's thread): the broker as a distant network puts it.
class SlowNetwork : public QThread {
public:
    SlowNetwork(quint16 brokerPort, int delayMs) : m_brokerPort(brokerPort), m_delayMs(delayMs) {
        start();
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_port != 0; });
    }
    ~SlowNetwork() override {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        std::deque<std::pair<qint64, std::function<void()>>> due;
        QElapsedTimer clock;
        clock.start();
        const auto later = [&](std::function<void()> step) {
            due.emplace_back(clock.elapsed() + m_delayMs, std::move(step));
        };
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *tool = server.nextPendingConnection();
            auto *broker = new QTcpSocket(tool);
            broker->connectToHost(QHostAddress::LocalHost, m_brokerPort);
            const auto pass = [&later](QTcpSocket *from, QTcpSocket *to) {
                QObject::connect(from, &QTcpSocket::readyRead, to, [&later, from, to] {
                    const QByteArray bytes = from->readAll();
                    QPointer<QTcpSocket> target(to);
                    later([target, bytes] {
                        if (target)
                            target->write(bytes);
                    });
                });
            };
            pass(tool, broker);
            pass(broker, tool);
            QObject::connect(tool, &QTcpSocket::disconnected, tool, &QObject::deleteLater);
            QObject::connect(broker, &QTcpSocket::disconnected, tool,
                             [tool] { tool->disconnectFromHost(); });
        });
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            while (!due.empty() && due.front().first <= clock.elapsed()) {
                const std::function<void()> step = std::move(due.front().second);
                due.pop_front();
                step();
            }
        });
        tick.start(1);
        {
            const std::lock_guard lock(m_mutex);
            m_port = server.serverPort();
        }
        m_ready.notify_all();
        exec();
    }

private:
    const quint16 m_brokerPort;
    const int m_delayMs;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::atomic<quint16> m_port{0};
};

// A 回送 peer behind a pseudo-terminal, on a thread of its own: every test packet but those
// `drop` names goes back after kDelayMs, with a report of what it received.
class EchoPeer : public QThread {
public:
    static constexpr int kDelayMs = 20;
    EchoPeer(int masterFd, std::function<bool(quint32)> drop)
        : m_fd(masterFd), m_drop(std::move(drop)) {
        start();
    }
    ~EchoPeer() override {
        quit();
        wait();
    }

protected:
    void run() override {
        QSocketNotifier notifier(m_fd, QSocketNotifier::Read);
        QByteArray in;
        quint32 received = 0;
        quint32 greatest = 0;
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char buffer[4096];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            in.append(buffer, got);
            // The module's queries as a test starts are no test packets: passed over.
            const qsizetype marker = in.indexOf(char(testpacket::kMarker0));
            in.remove(0, marker < 0 ? in.size() : marker);
            while (const std::optional<testpacket::Header> header = testpacket::readHeader(in)) {
                if (in.size() < header->length)
                    return;
                const QByteArray packet = in.left(header->length);
                in.remove(0, header->length);
                if (m_drop(header->sequence))
                    continue;
                ++received;
                greatest = std::max(greatest, header->sequence);
                const QByteArray back =
                    packet + linkreport::make({header->testId, received, greatest});
                QTimer::singleShot(kDelayMs, Qt::PreciseTimer, [this, back] {
                    [[maybe_unused]] const ssize_t n =
                        ::write(m_fd, back.constData(), size_t(back.size()));
                });
            }
        });
        exec();
    }

private:
    const int m_fd;
    const std::function<bool(quint32)> m_drop;
};

// The session log's lines after their time: the traffic's kind and bytes, and the events.
struct LoggedSession {
    std::map<QString, QByteArray> bytes;
    QStringList events;
    QStringList traffic; // "发数据 3 41:42:43:" ...
};

LoggedSession readLog(const QString &path) {
    LoggedSession log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ');
        const QString kind = words.value(2);
        if (kind.size() == 3 && (kind.startsWith(u'发') || kind.startsWith(u'收'))) {
            log.traffic << line.section(u' ', 2, 4);
            const QString groups = words.value(4);
            for (qsizetype i = 0; i + 2 < groups.size() + 1; i += 3)
                log.bytes[kind] += QByteArray::fromHex(groups.mid(i, 2).toLatin1());
        } else {
            log.events << line.section(u' ', 2);
        }
    }
    return log;
}

} // namespace

// The link tools and the session log on a port agent's device, through a real broker and the
// real windows: what they show and keep is what they show and keep on a local device, and the
// times in them are the agent's.
class RemoteToolsVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_brokerFolder;
    std::unique_ptr<MqttBroker> m_broker;

    static demo &main() { return demo::instance(); }
    static linktest &window() { return linktest::instance(); }

    RemoteAddress address() const {
        return std::get<RemoteAddress>(
            readRemoteAddress(QStringLiteral("lab-a-1@127.0.0.1:%1").arg(m_broker->port())));
    }
    // The port as the tool reaches it: through the broker's port, or another that leads there.
    QString target(quint16 port = 0) const {
        return QStringLiteral("remote:lab-a-1@127.0.0.1:%1").arg(port ? port : m_broker->port());
    }
    std::unique_ptr<AgentThread> agentOn(const QString &device) {
        auto agent = std::make_unique<AgentThread>(device, address());
        if (!agent->waitPresent(10000))
            return nullptr;
        return agent;
    }
    void openOn(MessageBoxes &boxes, const QString &baud, quint16 port = 0) {
        PortRegistry::instance().map(2, target(port));
        main().Show();
        const bool opened = main().opencomport(baud, QStringLiteral("2"));
        QVERIFY2(opened, qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(boxes.texts().value(0), kOpened);
        QCOMPARE(main().MSComm1.backend()->name(), QStringLiteral("remote:lab-a-1"));
        boxes.clear();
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_broker.reset();
        m_brokerFolder.reset();
        m_folder.reset();
    }

    // An opening that cannot be had says why in its box at once, the port left closed: no broker
    // where the address says, a broker without that agent's presence (not
    // "该串口无效！请重新设置。": the port is there, its agent is not).
    void openingThatFailsSaysWhy_data() {
        QTest::addColumn<bool>("brokerThere");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing listens there")
            << false
            << QStringLiteral("无法打开远程串口 lab-a-1：服务器拒绝连接（该端口没有服务在听）");
        QTest::newRow("no agent of that name")
            << true
            << QStringLiteral(
                   "无法打开远程串口 lab-a-1：它的代理程序不在线（MQTT 服务器 127.0.0.1:");
    }
    void openingThatFailsSaysWhy() {
        QFETCH(bool, brokerThere);
        QFETCH(QString, says);
        quint16 port = m_broker->port();
        if (!brokerThere) {
            m_broker->stop();
            QTcpServer unused;
            QVERIFY(unused.listen(QHostAddress::LocalHost));
            port = unused.serverPort();
        }
        PortRegistry::instance().map(2, target(port));
        main().Show();
        MessageBoxes boxes;
        QVERIFY(!main().opencomport(QStringLiteral("9600"), QStringLiteral("2")));
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().value(0).startsWith(says), qPrintable(boxes.texts().value(0)));
        QVERIFY(!main().MSComm1.PortOpen());
    }

    // The link test window against a 回送 peer at the agent's device, the tool a slow network
    // away from the broker: the counts are exact, and the round trips are the agent's (the
    // peer's delay and the line), without the network's 2 × kNetworkMs.
    void linkTestFiguresAndRoundTrips() {
        constexpr int kNetworkMs = 1000;
        constexpr int kPackets = 20;
        Pty pty;
        QVERIFY(pty.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(pty.slavePath());
        QVERIFY(agent);
        SlowNetwork network(m_broker->port(), kNetworkMs);
        QVERIFY(network.port() != 0);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("115200"), network.port());
        EchoPeer peer(pty.masterFd(), [](quint32 sequence) { return sequence % 10 == 4; });
        main().showlinktest();
        QVERIFY(window().isVisible());
        window().PacketBytes.setValue(32);
        window().Interval.setValue(100);
        window().Packets.setValue(kPackets);
        window().Mode.setListIndex(int(LinkMode::Send));
        QSignalSpy finished(&window().run(), &LinkRun::finished);
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
        QVERIFY(finished.wait(120000));
        const LinkFigures f = window().run().figures();
        QCOMPARE(f.sent, quint64(kPackets));
        QCOMPARE(f.lost, 2u); // 4, 14
        QCOMPARE(f.received, quint64(kPackets - 2));
        QCOMPARE(f.duplicates + f.outOfOrder + f.crcErrors, 0u);
        QVERIFY(f.outbound);
        QCOMPARE(f.outbound->arrived, quint64(kPackets - 2));
        QVERIFY(f.roundTripLeast && f.roundTripMost);
        // Whole milliseconds on two clocks: one less at most.
        QVERIFY2(*f.roundTripLeast >= EchoPeer::kDelayMs - 1,
                 qPrintable(QString::number(*f.roundTripLeast)));
        QVERIFY2(*f.roundTripMost < 2 * kNetworkMs + EchoPeer::kDelayMs,
                 qPrintable(QString::number(*f.roundTripMost)));
        QVERIFY(boxes.texts().isEmpty());
    }

    // 发送文件… through the send area's menu: the file reaches the far end whole, DTR low for
    // exactly its bytes and raised a character time after the last.
    void fileSentWholeWithDtrLowForItsBytes() {
        constexpr int kBaud = 19200;
        VirtualUart uart(kBaud);
        QVERIFY(uart.isValid());
        uart.setDriver({16, true});
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QString::number(kBaud));
        QTRY_VERIFY(uart.dtr());
        const QByteArray bytes = randomBytes(3000, 17);
        const QString path = m_folder->filePath(QStringLiteral("payload.bin"));
        QVERIFY(writeFile(path, bytes));
        answerFileDialog(path);
        openMenu(main().Text2, choose(QStringLiteral("发送文件…")));
        QVERIFY(uart.waitTaken(bytes.size(), 60000));
        QTRY_VERIFY_WITH_TIMEOUT(!main().filesend.running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(uart.dtr(), 10000);
        QTest::qWait(200);
        QCOMPARE(uart.bytesTaken(), int64_t(bytes.size()));
        QVERIFY(uart.taken() == bytes);
        QVERIFY(uart.takenWithDtr(false) == bytes);
        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QCOMPARE(changes.size(), size_t(3)); // raised at opening, dropped, raised
        QVERIFY(!changes[1].raised);
        QCOMPARE(changes[1].bytesRead, int64_t(0));
        QVERIFY(changes[2].raised);
        QCOMPARE(changes[2].bytesRead, int64_t(bytes.size()));
        QVERIFY(changes[2].atUs - uart.takenAtUs(bytes.size() - 1) >= 10'000'000 / kBaud);
        QVERIFY(main().MSComm1.DTREnable());
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(main().statusLine.facts().sent, quint64(bytes.size()));
    }

    // 保存原始数据… through the receive area's menu: the file holds exactly what arrived at the
    // agent's device, in order.
    void rawCaptureHoldsWhatArrived() {
        Pty pty;
        QVERIFY(pty.isValid());
        const std::unique_ptr<AgentThread> agent = agentOn(pty.slavePath());
        QVERIFY(agent);
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("921600"));
        const QString path = m_folder->filePath(QStringLiteral("raw.bin"));
        answerFileDialog(path);
        openMenu(main().Text1, choose(QStringLiteral("保存原始数据…")));
        QTRY_VERIFY(main().rawcapture.active());
        const QByteArray bytes = randomBytes(captureBytes(), 5);
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            pty.write(bytes.mid(at, 4096));
        QTRY_VERIFY_WITH_TIMEOUT(main().rawcapture.bytes() >= quint64(bytes.size()), 120000);
        QTest::qWait(200);
        openMenu(main().Text1, choose(QStringLiteral("保存原始数据…")));
        QVERIFY(!main().rawcapture.active());
        const QByteArray kept = fileBytes(path);
        QCOMPARE(kept.size(), bytes.size());
        QVERIFY(kept == bytes);
        QVERIFY(boxes.texts().isEmpty());
    }

    // A payload, then a query in the parameter window, logged: the log's lines are those of a
    // local device, the device named "remote:lab-a-1", each command before its reply, and the
    // bytes each way are what the far end took and gave.
    void sessionLogAsForALocalDevice() {
        VirtualUart uart(9600);
        QVERIFY(uart.isValid());
        uart.answerAsModule(true);
        const std::unique_ptr<AgentThread> agent = agentOn(uart.devicePath());
        QVERIFY(agent);
        const QString path = m_folder->filePath(QStringLiteral("session.log"));
        QVERIFY(!main().sessionlog.start(path));
        MessageBoxes boxes;
        openOn(boxes, QStringLiteral("9600"));
        QTRY_VERIFY(uart.dtr());
        main().Text2.setText(QStringLiteral("Hello"));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(5, 10000));
        // The payload's end told (its "DTR 高" line) before anything comes back.
        QTRY_VERIFY_WITH_TIMEOUT(main().MSComm1.lineDtr(), 10000);
        uart.send("XYZ");
        QTRY_VERIFY_WITH_TIMEOUT(main().Text1.Text().endsWith(QStringLiteral("XYZ")), 10000);
        QTRY_VERIFY(uart.dtr());
        main().MSComm1.setOutput(QByteArray::fromHex("d7ef"));
        QTRY_COMPARE_WITH_TIMEOUT(main().statusLine.facts().replies, quint64(1), 10000);
        main().MSComm1.setPortOpen(false);
        main().sessionlog.stop();

        const LoggedSession log = readLog(path);
        QCOMPARE(log.events,
                 (QStringList{QStringLiteral("记录开始"),
                              QStringLiteral("串口打开 COM2 remote:lab-a-1 9600,n,8,1 DTR 高"),
                              QStringLiteral("DTR 低"), QStringLiteral("DTR 高"),
                              QStringLiteral("串口关闭 COM2"), QStringLiteral("记录结束")}));
        // As on a local device: the payload, what came back, then the command before its reply
        // (the far end answers as the command's last byte leaves, so its lines may interleave).
        QVERIFY2(log.traffic.size() >= 4, qPrintable(log.traffic.join(u'|')));
        QCOMPARE(log.traffic.value(0), QStringLiteral("发数据 5 48:65:6C:6C:6F:"));
        QCOMPARE(log.traffic.value(1), QStringLiteral("收数据 3 58:59:5A:"));
        QVERIFY2(log.traffic.value(2).startsWith(QStringLiteral("发命令 ")),
                 qPrintable(log.traffic.join(u'|')));
        QCOMPARE(log.bytes.at(QStringLiteral("发命令")).toHex(), QByteArray("d7ef"));
        QCOMPARE(log.bytes.at(QStringLiteral("收应答")).toHex(), QByteArray("d7ef433000433000"));
        QCOMPARE(log.bytes.size(), size_t(4));
        QCOMPARE(uart.takenWithDtr(false), QByteArray("Hello"));
        QCOMPARE(uart.takenWithDtr(true).toHex(), QByteArray("d7ef"));
        QVERIFY(boxes.texts().isEmpty());
    }
};

QTEST_MAIN(RemoteToolsVuart)
#include "tst_remotetools_vuart_pty.moc"
