// The serial tests that need the kernel's real drivers, run inside the guest of scripts/uart-vm:
// the ports are an emulated 16550A on the ISA bus (8250), one on PCI (8250_pci) and QEMU's FTDI
// adapter (ftdi_sio), each on a line with a real pace and modem lines; the far end on the host
// logs what it sees (farendlog.h) and answers as the module does. UART_VM_PORTS names the
// devices ("isa=/dev/ttyS1 pci=... usb=..."), UART_VM_BIN holds the tool's programs.

#include "forms/demo/demo.h"
#include "serial/commerror.h"
#include "serial/deviceport.h"
#include "serial/portregistry.h"
#include "serial/systemports.h"
#include "support/freshtool.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "uartvm/farendlog.h"
#include "uartvm/guestports.h"
#include "uartvm/portholder.h"
#include "uartvm/portlender.h"
#include "uartvm/windowrows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");
const QString kInUse = QStringLiteral("该串口已经打开！请重新设置。");
// The transmit FIFO of QEMU's 16550A.
constexpr qint64 kUartFifoBytes = 16;

QString program(const QString &name) {
    return qEnvironmentVariable("UART_VM_BIN") + QLatin1Char('/') + name;
}

int64_t lineTimeMs(qsizetype bytes, int baud) {
    return bytes * 10'000 / baud;
}

// A program holding the port in one of the ways serial programs mark a port in use.
class Holder {
public:
    Holder(const QString &kind, const QString &device) {
        m_process.start(program(QStringLiteral("radiodemo_uartvm_guest")),
                        {QStringLiteral("--hold"), kind, device, QStringLiteral("9600")});
    }
    ~Holder() {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    bool waitHeld() {
        return QTest::qWaitFor([&] { return output().startsWith("held\n"); }, 5000);
    }
    QByteArray received() {
        QByteArray bytes;
        for (const QByteArray &line : output().split('\n').mid(1))
            if (!line.isEmpty())
                bytes += QByteArray::fromHex(line);
        return bytes;
    }

private:
    QByteArray output() {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class GuestSerial : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    QElapsedTimer m_run;
    QByteArray m_function;

    demo &main() { return demo::instance(); }

    void openWindowOn(const QString &device, MessageBoxes &boxes, const QString &baud) {
        PortRegistry::instance().map(2, device);
        main().Show();
        const qsizetype before = boxes.shown().size();
        QVERIFY(main().opencomport(baud, QStringLiteral("2")));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, kOpened);
    }

private slots:
    void initTestCase() {
        m_run.start();
        for (const QString &port : kFarEndPorts)
            QVERIFY2(QFileInfo::exists(deviceOf(port)),
                     qPrintable(port + QStringLiteral(": no device")));
    }
    void init() {
        // A line as each test function starts, so that the log shows where a run hangs.
        if (m_function != QTest::currentTestFunction()) {
            m_function = QTest::currentTestFunction();
            std::fprintf(stderr, "== %6.1f s: %s\n", double(m_run.elapsed()) / 1000,
                         m_function.constData());
            std::fflush(stderr);
        }
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
    }
    void cleanup() { m_tool.reset(); }

    // Through the tool's device port: DTR down, the payload, DTR up, as every send does.
    void dtrAroundPayload_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("size");
        for (const QString &port : kFarEndPorts)
            for (const int baud : {1200, 9600})
                for (const int size : {1, 16, 17, 32, 100, 3000})
                    QTest::addRow("%s-%dbaud-%dB", qPrintable(port), baud, size)
                        << port << baud << size;
    }
    void dtrAroundPayload() {
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(int, size);
        FarEndLog far(port);
        DevicePort device(deviceOf(port));
        LineSettings settings;
        settings.baud = baud;
        const std::optional<CommError> error = device.open(settings);
        QVERIFY2(!error, qPrintable(error ? error->description : QString()));
        QTest::qWait(50);
        const qsizetype mark = far.mark();
        const QByteArray sent = payload(size);
        device.setDtr(false);
        device.write(sent);
        device.setDtr(true);
        const int timeoutMs = int(lineTimeMs(size, baud)) * 2 + 3000;
        QVERIFY(far.waitReceived(mark, size, timeoutMs));
        QVERIFY(far.waitFor(mark, "dtr", 1, 3000));
        const DtrAroundPayload d = DtrAroundPayload::of(far.since(mark), size);
        qInfo("%s", qPrintable(d.describe()));
        verifyDtrAround(d, sent);
    }

    // Through the window (windowrows.h): a query clicked during a payload, and replies whose
    // DSR falls early.
    void queryDuringPayload_data() {
        QTest::addColumn<QString>("port");
        for (const QString &port : kFarEndPorts)
            QTest::newRow(qPrintable(port)) << port;
    }
    void queryDuringPayload() {
        QFETCH(QString, port);
        MessageBoxes boxes;
        openWindowOn(deviceOf(port), boxes, QStringLiteral("1200"));
        payloadThenQueryRow(port, boxes);
    }
    void replyWhoseDsrFallsEarly_data() { dsrFallsEarlyRows(); }
    void replyWhoseDsrFallsEarly() {
        QFETCH(QString, port);
        QFETCH(int, dsrBytes);
        MessageBoxes boxes;
        openWindowOn(deviceOf(port), boxes, QStringLiteral("1200"));
        replyWhoseDsrFallsEarlyRow(port, dsrBytes, boxes);
    }

    // Esc in the middle of a send: what the driver holds is dropped, the far end gets a prefix
    // of the payload (at most the UART's FIFO more than the tool counted), and DTR rises only
    // after the last byte that still went out.
    // On the 16550 ports only: QEMU's FTDI model holds the guest while a USB transfer goes out,
    // so nothing in the guest can act between the bytes of a transfer.
    void stopDuringSend_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("isa") << QStringLiteral("isa");
        QTest::newRow("pci") << QStringLiteral("pci");
    }
    void stopDuringSend() {
        QFETCH(QString, port);
        FarEndLog far(port);
        MessageBoxes boxes;
        openWindowOn(deviceOf(port), boxes, QStringLiteral("1200"));
        boxes.clear();
        const qsizetype mark = far.mark();
        const QByteArray sent = payload(600);
        main().Text2.setText(QString::fromLatin1(sent));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 50, 5000));
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY2(main().statusLine.isSending(), qPrintable(main().statusLine.text()));
        main().stopsend(); // what Esc and the send area's 停止发送 do
        QVERIFY(boxes.waitFor(1, 15000));
        const qint64 saidAfterMs = stopping.elapsed();
        qInfo("the stop was said after %lld ms", saidAfterMs);
        QVERIFY2(saidAfterMs < 2000, qPrintable(QString::number(saidAfterMs)));
        static const QRegularExpression said(
            QStringLiteral("^已停止发送：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。$"));
        const QRegularExpressionMatch match = said.match(boxes.shown().first().text);
        QVERIFY2(match.hasMatch(), qPrintable(boxes.shown().first().text));
        QVERIFY(far.waitFor(mark, "dtr", 1, 5000));
        QTest::qWait(300);
        const DtrAroundPayload d = DtrAroundPayload::of(far.since(mark), sent.size());
        qInfo("%s; the tool said %s sent", qPrintable(d.describe()), qPrintable(match.captured(1)));
        QVERIFY(d.bytes.size() < sent.size());
        QCOMPARE(d.bytes, sent.left(d.bytes.size()));
        QVERIFY2(d.bytes.size() <= match.captured(1).toInt() + 17, qPrintable(d.describe()));
        QVERIFY2(d.roseUs > d.lastByteUs, qPrintable(d.describe()));
        QCOMPARE(d.withDtr, QByteArray());
    }

    // The port closed with bytes queued: the close does not wait for the line, nothing more
    // goes out after it, and the port opens again and sends.
    void closeWithBytesQueued_data() { stopDuringSend_data(); }
    void closeWithBytesQueued() {
        QFETCH(QString, port);
        FarEndLog far(port);
        MessageBoxes boxes;
        openWindowOn(deviceOf(port), boxes, QStringLiteral("1200"));
        const qsizetype mark = far.mark();
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 20, 5000));
        const qsizetype atClose = far.receivedSince(mark).size();
        QElapsedTimer closing;
        closing.start();
        main().MSComm1.setPortOpen(false);
        const qint64 closeMs = closing.elapsed();
        QVERIFY2(closeMs < 1000, qPrintable(QString::number(closeMs)));
        QTest::qWait(500);
        const qsizetype afterClose = far.receivedSince(mark).size();
        QTest::qWait(1000);
        QCOMPARE(far.receivedSince(mark).size(), afterClose);
        qInfo("%lld bytes had arrived at the close, %lld in all", qint64(atClose),
              qint64(afterClose));
        QVERIFY2(afterClose <= atClose + 17, "more than the FIFO held went out after the close");

        openWindowOn(deviceOf(port), boxes, QStringLiteral("1200"));
        const qsizetype again = far.mark();
        main().Text2.setText(QStringLiteral("xy"));
        main().Command3_Click();
        QVERIFY(far.waitReceived(again, 2, 5000));
        QVERIFY(far.waitFor(again, "dtr", 1, 3000));
        verifyDtrAround(DtrAroundPayload::of(far.since(again), 2), "xy");
    }

    // A port another program holds is in use (8005), as root and as an unprivileged user, and
    // what arrives on it goes to its holder only.
    void heldPort_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asRoot");
        for (const QString &port : kFarEndPorts)
            for (const char *kind : {"flock", "lockfile", "tiocexcl"})
                for (const bool asRoot : {true, false})
                    QTest::addRow("%s-%s-%s", qPrintable(port), kind, asRoot ? "root" : "user")
                        << port << QString::fromLatin1(kind) << asRoot;
    }
    void heldPort() {
        QFETCH(QString, port);
        QFETCH(QString, kind);
        QFETCH(bool, asRoot);
        const QString path = deviceOf(port);
        Holder holder(kind, path);
        QVERIFY(holder.waitHeld());
        FarEndLog far(port);
        if (asRoot) {
            DevicePort device(path);
            LineSettings settings;
            const std::optional<CommError> error = device.open(settings);
            QByteArray readByTool;
            connect(&device, &PortBackend::received, this,
                    [&](const QByteArray &b) { readByTool += b; });
            far.send("0123456789");
            QTRY_COMPARE_WITH_TIMEOUT(holder.received().size() + readByTool.size(), 10, 5000);
            QCOMPARE(readByTool, QByteArray());
            QVERIFY2(error, "opened a port another program holds");
            QCOMPARE(error->number, commerror::kPortAlreadyOpen);
        } else {
            QProcess probe;
            probe.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=tester"), QStringLiteral("--regid=tester"),
                         QStringLiteral("--init-groups"),
                         program(QStringLiteral("radiodemo_probe_open")), path});
            QVERIFY(probe.waitForFinished(10000));
            const QByteArray said = probe.readAllStandardOutput();
            far.send("0123456789");
            QTRY_COMPARE_WITH_TIMEOUT(holder.received().size(), 10, 5000);
            QCOMPARE(said.split('\n').first(), QByteArray::number(commerror::kPortAlreadyOpen));
        }
        QCOMPARE(holder.received(), QByteArray("0123456789"));
    }

    // The same through the window: the message of a port in use, and the port stays closed.
    void heldPortInTheWindow() {
        Holder holder(QStringLiteral("flock"), deviceOf(QStringLiteral("usb")));
        QVERIFY(holder.waitHeld());
        MessageBoxes boxes;
        PortRegistry::instance().map(2, deviceOf(QStringLiteral("usb")));
        main().Show();
        main().opencomport(QStringLiteral("9600"), QStringLiteral("2"));
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.shown().first().text, kInUse);
        QVERIFY(!main().MSComm1.PortOpen());
    }

    // --list-ports names each port under test once, leaves out the 8250 slots with no UART, and
    // a device reached by a mapping is listed once.
    void listPorts() {
        for (const QStringList &extra :
             {QStringList{}, QStringList{QStringLiteral("--com"),
                                         QStringLiteral("7=") + deviceOf(QStringLiteral("usb"))}}) {
            QProcess tool;
            tool.start(program(QStringLiteral("radiodemo")),
                       extra + QStringList{QStringLiteral("--list-ports")});
            QVERIFY(tool.waitForFinished(20000));
            const QString listed = QString::fromUtf8(tool.readAllStandardOutput());
            qInfo("%s", qPrintable(listed));
            for (const QString &port : kFarEndPorts) {
                const QRegularExpression once(
                    QStringLiteral("\\s%1(\\s|$)").arg(QRegularExpression::escape(deviceOf(port))));
                QVERIFY2(listed.count(once) == 1,
                         qPrintable(deviceOf(port) + QStringLiteral(" in:\n") + listed));
            }
            QVERIFY2(!listed.contains(QStringLiteral("/dev/ttyS3")), qPrintable(listed));
        }
    }

    // The device goes away while open, in the middle of a send (its driver unbound, as an
    // unplugged adapter's is): one message; once it is back the port opens and sends again.
    // The ISA port is left out: its platform device carries the guest's console too.
    void removedWhileOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("pci") << QStringLiteral("pci");
        QTest::newRow("usb") << QStringLiteral("usb");
    }
    void removedWhileOpen() {
        QFETCH(QString, port);
        const QString path = deviceOf(port);
        const Binding binding = Binding::of(path);
        QVERIFY2(!binding.driver.isEmpty() && !binding.device.isEmpty(), qPrintable(path));
        FarEndLog far(port);
        MessageBoxes boxes;
        openWindowOn(path, boxes, QStringLiteral("1200"));
        const qsizetype mark = far.mark();
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 30, 5000));
        QVERIFY(binding.unbind());
        QVERIFY(boxes.waitFor(2));
        QVERIFY2(boxes.shown()[1].text.contains(QStringLiteral("已断开")),
                 qPrintable(boxes.shown()[1].text));
        QVERIFY(!main().MSComm1.PortOpen());
        QTest::qWait(500);
        QCOMPARE(boxes.shown().size(), 2);
        // What the loss says went out is what reached the far end, the UART's FIFO included, to
        // within one FIFO: the kernel clears it as it shuts the removed port down, at a moment no
        // count of the tool's can see. QEMU's FTDI model passes the bytes on as fast as they
        // come, so there the whole payload may have arrived, the send then not cut at all.
        static const QRegularExpression said(QStringLiteral("已发出 (\\d+) 字节"));
        const QRegularExpressionMatch match = said.match(boxes.shown()[1].text);
        const qsizetype arrived = far.receivedSince(mark).size();
        qInfo("%s: said %s sent, %lld arrived", qPrintable(port), qPrintable(match.captured(1)),
              static_cast<long long>(arrived));
        if (port == QLatin1String("pci")) {
            QVERIFY2(match.hasMatch(), qPrintable(boxes.shown()[1].text));
            QVERIFY2(std::abs(match.captured(1).toLongLong() - qint64(arrived)) <= kUartFifoBytes,
                     qPrintable(boxes.shown()[1].text));
        } else {
            QVERIFY2(match.hasMatch() || arrived == 600, qPrintable(boxes.shown()[1].text));
        }

        QVERIFY(binding.bind());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 10000));
        openWindowOn(path, boxes, QStringLiteral("1200"));
        const qsizetype again = far.mark();
        main().Text2.setText(QStringLiteral("xy"));
        main().Command3_Click();
        QVERIFY(far.waitReceived(again, 2, 5000));
        QVERIFY(far.waitFor(again, "dtr", 1, 3000));
        verifyDtrAround(DtrAroundPayload::of(far.since(again), 2), "xy");
    }

    // The same device back after its driver was unbound and bound again, as an adapter that is
    // unplugged and plugged in: the kernel's hot-plug event, through the tool's udev monitor
    // (the guest runs no udevd: the kernel's own events), reopens the port with its settings.
    // The adapter is the same by its USB ids and serial number, the PCI port by its path.
    // Nothing cut by the loss goes out again.
    void reopenedWhenBack_data() { removedWhileOpen_data(); }
    void reopenedWhenBack() {
        QFETCH(QString, port);
        const QString path = deviceOf(port);
        const Binding binding = Binding::of(path);
        QVERIFY2(!binding.driver.isEmpty() && !binding.device.isEmpty(), qPrintable(path));
        PortRegistry &registry = PortRegistry::instance();
        registry.useDevices(systemSerialDevices,
                            m_tool->folder().filePath(QStringLiteral("ports.ini")));
        int16_t number = 0;
        for (const PortRegistry::Entry &entry : registry.entries())
            if (entry.target == path)
                number = entry.number;
        QVERIFY2(number > 0, qPrintable(path));
        if (port == QLatin1String("usb")) {
            const auto device = registry.deviceOf(number);
            QVERIFY(device && !device->serialNumber.isEmpty());
            qInfo("usb: serial number %s", qPrintable(device->serialNumber));
        }
        FarEndLog far(port);
        MessageBoxes boxes;
        main().Show();
        main().portreturn.setReopens(number, true);
        QVERIFY(main().opencomport(QStringLiteral("1200"), QString::number(number)));
        const qsizetype mark = far.mark();
        main().Text2.setText(QString::fromLatin1(payload(600)));
        main().Command3_Click();
        QVERIFY(far.waitReceived(mark, 30, 5000));
        QVERIFY(binding.unbind());
        QVERIFY(boxes.waitFor(2));
        QVERIFY(!main().MSComm1.PortOpen());
        QVERIFY(main().portreturn.waiting());
        // What a 16550's FIFO held still goes out after the loss: it is not sent again.
        QTest::qWait(500);
        const qsizetype back = far.mark();
        QVERIFY(binding.bind());
        QTRY_VERIFY_WITH_TIMEOUT(main().MSComm1.PortOpen(), 15000);
        QCOMPARE(main().MSComm1.lineSettings().baud, 1200);
        QCOMPARE(main().portreturn.returns(), 1);
        QTRY_VERIFY2(main().statusLabel.text().endsWith(QStringLiteral(" · 串口恢复 1 次")),
                     qPrintable(main().statusLabel.text()));
        QTest::qWait(500);
        QCOMPARE(far.receivedSince(back), QByteArray());
        main().Text2.setText(QStringLiteral("xy"));
        main().Command3_Click();
        QVERIFY(far.waitReceived(back, 2, 5000));
        QCOMPARE(far.receivedSince(back), QByteArray("xy"));
        QCOMPARE(boxes.shown().size(), 2);
    }
};

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0)
        return holdPort(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "--lend") == 0) {
        QCoreApplication app(argc, argv);
        return lendPorts(argv[2]);
    }
    QApplication app(argc, argv);
    GuestSerial tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "guesttests.moc"
