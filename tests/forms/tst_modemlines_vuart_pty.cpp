#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "serial/deviceport.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/formtesting.h"
#include "support/freshtool.h"
#include "support/moduleframes.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "support/virtualuart.h"

#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");
const QString kInvalid = QStringLiteral("该串口无效！请重新设置。");

// One character at 1200 baud, 8N1, in microseconds.
constexpr int64_t kCharTimeUs1200 = 10'000'000 / 1200;

QByteArray payload(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

struct ReceivedWithDsr {
    QByteArray bytes;
    bool allWithDsr = true;
};

// What a backend delivers, with whether DSR was asserted at each arrival.
ReceivedWithDsr collect(PortBackend &port, qsizetype count, int timeoutMs) {
    ReceivedWithDsr got;
    const QMetaObject::Connection c =
        QObject::connect(&port, &PortBackend::received, [&](const QByteArray &bytes) {
            got.bytes += bytes;
            got.allWithDsr = got.allWithDsr && port.dsr();
        });
    static_cast<void>(QTest::qWaitFor([&] { return got.bytes.size() >= count; }, timeoutMs));
    QObject::disconnect(c);
    return got;
}

} // namespace

// The main window on a serial line with modem lines and a baud rate: DTR against the bytes that
// have really left, and DSR marking the module's replies, through QSerialPort and the kernel.
class ModemLinesVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;

    demo &main() { return demo::instance(); }

    void openOn(VirtualUart &uart, MessageBoxes &boxes, const QString &baud) {
        PortRegistry::instance().map(2, uart.devicePath());
        main().Show();
        const qsizetype before = boxes.shown().size();
        QVERIFY(main().opencomport(baud, QStringLiteral("2")));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, kOpened);
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
    }
    void cleanup() { m_tool.reset(); }

    // A 3 kB payload takes 25 s at 1200 baud, far longer than the kernel takes to accept it.
    // DTR falls before the first byte and rises only once the last has left and one character
    // time has passed, on a 16550 too, whose FIFO the output queue does not count; a query
    // clicked halfway waits behind the payload and goes out with DTR raised, and its reply fills
    // the field.
    void payloadThenQueryAtTheBaudRate_data() {
        QTest::addColumn<int>("hiddenBytes"); // what the driver holds beyond its output queue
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
        MessageBoxes boxes;
        openOn(uart, boxes, QStringLiteral("1200"));
        QVERIFY(uart.dtr());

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

    // Replies are told from payload by DSR on the device path as on the simulated port.
    void repliesMarkedByDsrAmongPayload() {
        VirtualUart uart(9600);
        QVERIFY(uart.isValid());
        uart.answerAsModule(true);
        MessageBoxes boxes;
        openOn(uart, boxes, QStringLiteral("9600"));
        uart.send("AB");
        QVERIFY(uart.waitSent(5000));
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("AB"));

        mulesets &window = mulesets::instance();
        QVERIFY(formtesting::whileModal(
            window, [&] { main().Command4_Click(); },
            [&] {
                window.Command1_Click();
                QTRY_COMPARE(window.Text1.Text(), QStringLiteral("433000,433000"));
                uart.send("CD");
                QVERIFY(uart.waitSent(5000));
                window.Command2_Click();
                QTRY_COMPARE(window.Text2.Text(), QStringLiteral("1234"));
                uart.send("EF");
                QVERIFY(uart.waitSent(5000));
            }));
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("ABCDEF"));
        QCOMPARE(command::instance().Text2.Text(), QStringLiteral("D7:F4:12:34:"));
        QVERIFY(boxes.shown().size() == 1);
    }

    // The DSR lamp follows the line while the port is open, whether bytes come or not, and
    // nothing runs while the line is still.
    void dsrLampFollowsTheLine_data() {
        QTest::addColumn<QByteArray>("reply"); // empty: DSR alone, raised then dropped
        QTest::newRow("DSR alone") << QByteArray();
        QTest::newRow("d7f41234") << QByteArray::fromHex("d7f41234");
        QTest::newRow("four quick replies") << QByteArray::fromHex("d7ef433000433000").repeated(4);
    }
    void dsrLampFollowsTheLine() {
        QFETCH(QByteArray, reply);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        MessageBoxes boxes;
        openOn(uart, boxes, QStringLiteral("1200"));
        const StatusLine &status = main().statusLine;
        const auto lamp = [&] { return status.text().section(QStringLiteral("DSR "), 1).left(1); };
        QTRY_COMPARE(lamp(), QStringLiteral("○"));
        if (reply.isEmpty()) {
            uart.setDsr(true);
            QTRY_COMPARE(lamp(), QStringLiteral("●"));
            uart.setDsr(false);
        } else {
            uart.send(reply, true);
            QVERIFY(uart.waitSent(5000));
        }
        QTRY_COMPARE(lamp(), QStringLiteral("○"));
        QTRY_VERIFY(!status.pacing());
        QTest::qWait(300);
        QVERIFY(!status.pacing());
        QCOMPARE(lamp(), QStringLiteral("○"));
    }

    // A module that drops DSR before the last byte of a reply, payload right behind it. The
    // reply's bytes that come under DSR low may go to the receive area or to the field, but no
    // byte of a payload ever ends up in a parameter field, then or with the replies after it,
    // and every payload byte is shown.
    void replyWhoseDsrFallsEarly_data() {
        QTest::addColumn<int>("dsrBytes"); // of the frequency reply's eight
        for (int count : {1, 2, 3, 5, 7})
            QTest::newRow(qPrintable(QStringLiteral("DSR for %1 of 8 bytes").arg(count))) << count;
    }
    void replyWhoseDsrFallsEarly() {
        QFETCH(int, dsrBytes);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        MessageBoxes boxes;
        openOn(uart, boxes, QStringLiteral("1200"));
        const auto shown = [&] { return main().Text1.Text(); };
        uart.sendDroppingDsrAfter(QByteArray::fromHex("d7ef433000433000"), dsrBytes);
        uart.send("XYZ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZ")), 5000);
        // A status report, then payload as long as the frequency's, then an address reply and
        // payload, each once the one before has been taken.
        uart.send(QByteArray::fromHex("d7fa"), true);
        QVERIFY(uart.waitSent(5000));
        uart.send("UVWXYZ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZ")), 5000);
        uart.send(QByteArray::fromHex("d7f41234"), true);
        QVERIFY(uart.waitSent(5000));
        uart.send("PQ");
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZPQ")), 5000);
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

    // The device goes away in the middle of a paced send: one message, nothing left to go out,
    // and the next device opens and sends as the first did.
    void lostInTheMiddleOfASend() {
        MessageBoxes boxes;
        {
            VirtualUart uart(1200);
            QVERIFY(uart.isValid());
            openOn(uart, boxes, QStringLiteral("1200"));
            main().Text2.setText(QString::fromLatin1(payload(600)));
            main().Command3_Click();
            QVERIFY(uart.waitTaken(50, 5000));
            uart.unplug();
            QVERIFY(boxes.waitFor(2));
            QVERIFY2(boxes.shown()[1].text.contains(QStringLiteral("已断开")),
                     qPrintable(boxes.shown()[1].text));
            QVERIFY(!main().MSComm1.PortOpen());
            const size_t changes = uart.dtrChanges().size();
            QTest::qWait(300);
            QCOMPARE(uart.dtrChanges().size(), changes); // no DTR change after the loss
            QCOMPARE(boxes.shown().size(), 2);
        }
        VirtualUart replugged(1200);
        QVERIFY(replugged.isValid());
        openOn(replugged, boxes, QStringLiteral("1200"));
        main().Text2.setText(QStringLiteral("xy"));
        main().Command3_Click();
        QVERIFY(replugged.waitTaken(2, 5000));
        QTRY_COMPARE(replugged.dtrChanges().size(), size_t(3));
        QCOMPARE(replugged.taken(), QByteArray("xy"));
        QCOMPARE(replugged.dtrChanges()[2].bytesRead, int64_t(2));
        QCOMPARE(boxes.shown().size(), 3);
    }

    // Closing with bytes still queued (the port dialog closes the port) drops them with their
    // pending DTR change; opening again starts with an empty line.
    void closedWithBytesQueued() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        MessageBoxes boxes;
        openOn(uart, boxes, QStringLiteral("1200"));
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(20, 5000));
        main().MSComm1.setPortOpen(false);
        const int64_t takenAtClose = uart.bytesTaken();
        const size_t changesAtClose = uart.dtrChanges().size();
        QTest::qWait(200);
        QVERIFY2(uart.bytesTaken() <= takenAtClose + 1,
                 qPrintable(QString::number(uart.bytesTaken() - takenAtClose)));
        QCOMPARE(uart.dtrChanges().size(), changesAtClose);

        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        const int64_t before = uart.bytesTaken();
        main().Text2.setText(QStringLiteral("new"));
        main().Command3_Click();
        QVERIFY(uart.waitTaken(before + 3, 5000));
        QTest::qWait(100);
        QCOMPARE(uart.taken().mid(before), QByteArray("new"));
        QTRY_VERIFY(uart.dtr());
        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QCOMPARE(changes.back().bytesRead, before + 3);
    }

    // Dropping what has not gone out (a stopped send) keeps the DTR changes in their order.
    void discardUnsentKeepsDtrChanges() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        DevicePort port(uart.devicePath());
        LineSettings settings;
        settings.baud = 1200;
        QVERIFY(!port.open(settings));
        port.setDtr(false);
        port.write(payload(600));
        port.setDtr(true);
        port.write("Q");
        QVERIFY(uart.waitTaken(10, 5000));
        port.discardUnsent();
        QTRY_VERIFY_WITH_TIMEOUT(uart.dtr(), 2000);
        QTest::qWait(100);
        QVERIFY2(uart.bytesTaken() < 100, qPrintable(QString::number(uart.bytesTaken())));
        QVERIFY(!uart.taken().contains('Q'));
        QCOMPARE(uart.takenWithDtr(true), QByteArray());
    }

    // Opening a node with no port behind it, or a device that is not a serial port.
    void openRefused_data() {
        QTest::addColumn<QString>("device");  // "" for the virtual UART
        QTest::addColumn<int>("errnum");      // what its open fails with
        QTest::addColumn<QString>("message"); // %1: the device's path
        QTest::newRow("EIO") << QString() << EIO << kInvalid;
        QTest::newRow("ENXIO") << QString() << ENXIO << kInvalid;
        QTest::newRow("ENODEV") << QString() << ENODEV << kInvalid;
        QTest::newRow("EBUSY") << QString() << EBUSY
                               << QStringLiteral("该串口已经打开！请重新设置。");
        QTest::newRow("EMFILE") << QString() << EMFILE
                                << QStringLiteral(
                                       "无法打开串口 %1：打开的文件过多（Too many open files）");
        QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << 0 << kInvalid;
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << 0 << kInvalid;
        QTest::newRow("/dev/ptmx") << QStringLiteral("/dev/ptmx") << 0 << kInvalid;
    }
    void openRefused() {
        QFETCH(QString, device);
        QFETCH(int, errnum);
        QFETCH(QString, message);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.failOpen(errnum);
        const QString path = device.isEmpty() ? uart.devicePath() : device;
        PortRegistry::instance().map(2, path);
        main().Show();
        MessageBoxes boxes;
        QVERIFY(!main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts(), QStringList{message.contains(u"%1") ? message.arg(path) : message});
        QVERIFY(!main().MSComm1.PortOpen());
        QVERIFY(!main().Command3.Enabled());
        uart.failOpen(0);
        if (device.isEmpty()) // the same number works once the device does
            QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
    }

    // The fixture itself, as QSerialPort does not use all of it: the output queue counts what the
    // counterpart has not taken, tcdrain() waits for it, and DSR follows the counterpart.
    void virtualUartQueueAndDrain() {
        VirtualUart uart(9600);
        QVERIFY(uart.isValid());
        const int fd = ::open(uart.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        const QByteArray bytes = payload(100);
        QCOMPARE(::write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
        int queued = 0;
        QCOMPARE(::ioctl(fd, TIOCOUTQ, &queued), 0);
        QVERIFY2(queued > 50, qPrintable(QString::number(queued)));
        QCOMPARE(::tcdrain(fd), 0);
        QCOMPARE(uart.bytesTaken(), int64_t(bytes.size()));
        QCOMPARE(::ioctl(fd, TIOCOUTQ, &queued), 0);
        QCOMPARE(queued, 0);
        int lines = 0;
        QCOMPARE(::ioctl(fd, TIOCMGET, &lines), 0);
        QVERIFY(!(lines & TIOCM_DSR));
        uart.send("R", true);
        QVERIFY(QTest::qWaitFor([&] {
            ::ioctl(fd, TIOCMGET, &lines);
            return (lines & TIOCM_DSR) != 0;
        }));
        QVERIFY(uart.waitSent(2000));
        QCOMPARE(::ioctl(fd, TIOCMGET, &lines), 0);
        QVERIFY(!(lines & TIOCM_DSR));
        ::close(fd);
    }

    // The counterpart and the simulated module give the same reply to every frame, with DSR
    // asserted for all of its bytes.
    void counterpartAnswersAsTheSimulatedModule_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        for (const ModuleExchange &exchange : moduleExchanges())
            QTest::newRow(exchange.name) << exchange.command << exchange.reply;
    }
    void counterpartAnswersAsTheSimulatedModule() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        LineSettings settings;
        settings.baud = 9600;

        SimulatedModule module;
        QVERIFY(!module.open(settings));
        const ReceivedWithDsr started = collect(module, 2, 2000);
        QCOMPARE(started.bytes.toHex(), moduleStartedReport().toHex());
        module.setDtr(true);
        module.write(command);
        const ReceivedWithDsr fromModule = collect(module, reply.size(), 3000);
        QCOMPARE(fromModule.bytes.toHex(), reply.toHex());
        QVERIFY(fromModule.allWithDsr);

        VirtualUart uart(9600);
        QVERIFY(uart.isValid());
        uart.answerAsModule(true);
        DevicePort port(uart.devicePath());
        QVERIFY(!port.open(settings));
        port.setDtr(true);
        port.write(command);
        const ReceivedWithDsr fromCounterpart = collect(port, reply.size(), 3000);
        QCOMPARE(fromCounterpart.bytes.toHex(), reply.toHex());
        QVERIFY(fromCounterpart.allWithDsr);
    }
};

QTEST_MAIN(ModemLinesVuart)
#include "tst_modemlines_vuart_pty.moc"
