#include "serial/deviceport.h"
#include "support/pty.h"
#include "support/virtualuart.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Driver = VirtualUart::Driver;

// The drivers a serial device may have, as the far end sees them.
const Driver kUart16550{16, true};      // 8250: a FIFO that TIOCOUTQ does not count
const Driver kUsbAdapter{128, true};    // ftdi_sio: a chip buffer; tcdrain asks the chip
const Driver kPseudoTerminal{0, false}; // cannot tell: the output queue is all there is

const QByteArray kCommand = QByteArray::fromHex("d7ef");

QByteArray payload(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

int64_t charTimeUs(int baud) {
    return 10'000'000 / baud;
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

LineSettings at(int baud) {
    LineSettings settings;
    settings.baud = baud;
    return settings;
}

QString describe(const std::vector<uartshim::DtrChange> &changes) {
    QStringList parts;
    for (const uartshim::DtrChange &change : changes)
        parts << QStringLiteral("%1@%2").arg(change.raised ? "up" : "down").arg(change.bytesRead);
    return parts.join(u' ');
}

} // namespace

Q_DECLARE_METATYPE(VirtualUart::Driver)

// DTR against the bytes that have really left a serial device, for the drivers the tool meets:
// it changes only once the transmitter is empty by the driver's word, then one character time.
class DevicePortVuart : public QObject {
    Q_OBJECT

    static void addDriverRows(const char *what) {
        QTest::newRow(qPrintable(QStringLiteral("16550, %1").arg(what))) << kUart16550;
        QTest::newRow(qPrintable(QStringLiteral("USB adapter, %1").arg(what))) << kUsbAdapter;
    }

private slots:
    // A payload between DTR down and up, and a command after it: DTR rises after the payload's
    // last byte has reached the far end, and the command goes out after it with DTR raised.
    void dtrRisesOnceTheLastByteHasLeft_data() {
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("count");
        const std::pair<const char *, Driver> drivers[] = {
            {"16550", kUart16550}, {"USB adapter", kUsbAdapter}, {"pty", kPseudoTerminal}};
        for (const auto &[name, driver] : drivers) {
            for (int count : {1, 16, 17, 100})
                QTest::addRow("%s, %d bytes at 1200", name, count) << driver << 1200 << count;
            QTest::addRow("%s, 300 bytes at 9600", name) << driver << 9600 << 300;
        }
    }
    void dtrRisesOnceTheLastByteHasLeft() {
        QFETCH(Driver, driver);
        QFETCH(int, baud);
        QFETCH(int, count);
        VirtualUart uart(baud);
        QVERIFY(uart.isValid());
        uart.setDriver(driver);
        DevicePort port(uart.devicePath());
        QVERIFY(!port.open(at(baud)));
        port.setDtr(true);

        const QByteArray sent = payload(count);
        port.setDtr(false);
        port.write(sent);
        port.setDtr(true);
        port.write(kCommand);
        QVERIFY(uart.waitTaken(count + kCommand.size(), 5000 + count * charTimeUs(baud) / 500));

        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QVERIFY2(changes.size() == 3, qPrintable(describe(changes)));
        QVERIFY(!changes[1].raised);
        QCOMPARE(changes[1].bytesRead, int64_t(0));
        QVERIFY(changes[2].raised);
        QVERIFY2(changes[2].bytesRead == count, qPrintable(describe(changes)));
        const int64_t afterLast = changes[2].atUs - uart.takenAtUs(count - 1);
        QVERIFY2(afterLast >= charTimeUs(baud), qPrintable(QString::number(afterLast)));
        QCOMPARE(uart.takenWithDtr(false), sent);
        QCOMPARE(uart.takenWithDtr(true).toHex(), kCommand.toHex());
    }

    // A stopped send: what the driver holds is dropped, but for what its transmitter holds,
    // which still goes out; DTR rises only once that has left too.
    // Exact however late the count comes back: the line takes a byte before each count of the
    // queue returns.
    void stopRaisesDtrOnceTheTransmitterIsEmpty_data() {
        QTest::addColumn<Driver>("driver");
        addDriverRows("2400 baud");
        QTest::newRow("16550, 2400 baud, the count a byte old") << Driver{16, true, true};
        QTest::newRow("USB adapter, 2400 baud, the count a byte old") << Driver{128, true, true};
    }
    void stopRaisesDtrOnceTheTransmitterIsEmpty() {
        QFETCH(Driver, driver);
        constexpr int kBaud = 2400;
        VirtualUart uart(kBaud);
        QVERIFY(uart.isValid());
        uart.setDriver(driver);
        DevicePort port(uart.devicePath());
        QVERIFY(!port.open(at(kBaud)));
        const QByteArray sent = payload(600);
        port.setDtr(false);
        port.write(sent);
        port.setDtr(true);
        QVERIFY(uart.waitTaken(20, 5000));

        const int64_t takenBefore = uart.bytesTaken();
        const qint64 dropped = port.dropPendingOutput();
        QVERIFY(QTest::qWaitFor([&] { return uart.dtr(); }, 10000));
        QTest::qWait(100);
        const int64_t taken = uart.bytesTaken();
        // The transmitter's bytes went out (a few more may have left before the drop, on a busy
        // machine); the tool counted them as sent.
        QVERIFY2(taken >= takenBefore + driver.hiddenBytes &&
                     taken <= takenBefore + driver.hiddenBytes + 25,
                 qPrintable(QStringLiteral("%1 taken, %2 before").arg(taken).arg(takenBefore)));
        QVERIFY2(sent.size() - dropped == taken,
                 qPrintable(QStringLiteral("%1 taken, %2 dropped").arg(taken).arg(dropped)));
        const std::vector<uartshim::DtrChange> changes = uart.dtrChanges();
        QVERIFY(changes.back().raised);
        QVERIFY2(changes.back().bytesRead == taken, qPrintable(describe(changes)));
        QVERIFY(changes.back().atUs - uart.takenAtUs(taken - 1) >= charTimeUs(kBaud));
        QCOMPARE(uart.taken(), sent.left(taken));

        port.write(kCommand);
        QVERIFY(uart.waitTaken(taken + kCommand.size(), 5000));
        QCOMPARE(uart.takenWithDtr(true).toHex(), kCommand.toHex());
    }

    // The line held (CTS low under flow control) with bytes in the transmitter: DTR waits, and a
    // close or the device's loss ends the wait at once, with no thread left waiting on the
    // device and no DTR change after.
    void closeOrLossEndsTheWait_data() {
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<bool>("unplug");
        for (bool unplug : {false, true}) {
            QTest::addRow("16550, %s", unplug ? "lost" : "closed") << kUart16550 << unplug;
            QTest::addRow("USB adapter, %s", unplug ? "lost" : "closed") << kUsbAdapter << unplug;
        }
    }
    void closeOrLossEndsTheWait() {
        QFETCH(Driver, driver);
        QFETCH(bool, unplug);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver(driver);
        DevicePort port(uart.devicePath());
        QSignalSpy lost(&port, &PortBackend::lost);
        // Counted before the port opens: its threads (the DSR watch, the drain) end with it.
        const int threadsBefore = threadCount();
        QVERIFY(!port.open(at(1200)));
        uart.holdLine(true);
        port.setDtr(false);
        port.write(payload(10));
        port.setDtr(true);
        QTest::qWait(300);
        QVERIFY2(!uart.dtr(), qPrintable(describe(uart.dtrChanges())));

        if (unplug) {
            uart.unplug();
            QVERIFY(lost.wait(5000));
        } else {
            port.close();
        }
        QVERIFY(!port.isOpen());
        // The far end's own thread ends with an unplug.
        QCOMPARE(threadCount(), threadsBefore - (unplug ? 1 : 0));
        const size_t changes = uart.dtrChanges().size();
        QTest::qWait(200);
        QCOMPARE(uart.dtrChanges().size(), changes);
        QVERIFY(!uart.dtr());
    }

    // While the line is still the DSR watch sleeps in the driver's wait and never leaves it by
    // itself (it has no timer); a change of DSR still comes through, and it waits again.
    void dsrWatchSleepsWhileTheLineIsStill() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver(kUart16550);
        DevicePort port(uart.devicePath());
        QSignalSpy changes(&port, &PortBackend::dsrChanged);
        const int begun = uartshim::state().modemWaitsBegun.load();
        QVERIFY(!port.open(at(1200)));
        QTRY_COMPARE_WITH_TIMEOUT(uartshim::state().modemWaits.load(), 1, 5000);
        QTest::qWait(800);
        QCOMPARE(uartshim::state().modemWaitsBegun.load() - begun, 1);
        QVERIFY(changes.isEmpty());

        uart.setDsr(true);
        QVERIFY(changes.wait(5000));
        QCOMPARE(changes.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(uartshim::state().modemWaitsBegun.load() - begun, 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(uartshim::state().modemWaits.load(), 1, 5000);
        port.close();
        QCOMPARE(uartshim::state().modemWaits.load(), 0);
    }

    // The serial core's removal of a device waits for every thread in its TIOCMIWAIT, which a
    // hang-up does not end: the DSR watch must leave by itself, while the owner's thread is busy
    // (the window's thread may be the one that removes the device).
    void dsrWatchLeavesTheDriverOfALostDevice() {
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver(kUart16550);
        DevicePort port(uart.devicePath());
        QVERIFY(!port.open(at(1200)));
        QTRY_COMPARE_WITH_TIMEOUT(uartshim::state().modemWaits.load(), 1, 5000);
        uart.unplug();
        // No event loop runs here, as none runs in a thread blocked in the removal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (uartshim::state().modemWaits.load() != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCOMPARE(uartshim::state().modemWaits.load(), 0);
        port.close();
        QVERIFY(!port.isOpen());
    }

    // A handler of an arrival that runs an event loop of its own (a box opened from the serial
    // control's event, which comes inside the arrival) does not hold back what comes meanwhile:
    // it arrives inside that loop, with the DSR it came with.
    void arrivalsWhileAHandlerRunsItsOwnLoop() {
        VirtualUart uart(9600);
        QVERIFY(uart.isValid());
        uart.setDriver(kUart16550);
        DevicePort port(uart.devicePath());
        QVERIFY(port.receivesDuringHandlers());
        QVERIFY(!port.open(at(9600)));
        QByteArray low;
        QByteArray high;
        bool inOwnLoop = false;
        bool dsrSeen = false;
        QByteArray cameInOwnLoop;
        connect(&port, &PortBackend::received, this, [&](const QByteArray &bytes, bool dsr) {
            (dsr ? high : low) += bytes;
            if (inOwnLoop) {
                cameInOwnLoop += bytes;
                return;
            }
            if (low != "first")
                return;
            inOwnLoop = true;
            uart.setDsr(true);
            dsrSeen = QTest::qWaitFor([&] { return port.dsr(); }, 5000);
            uart.send("REPLY", true);
            (void)QTest::qWaitFor([&] { return high.size() >= 5; }, 5000);
            inOwnLoop = false;
        });
        uart.send("first");
        QTRY_COMPARE_WITH_TIMEOUT(high, QByteArray("REPLY"), 10000);
        QVERIFY(dsrSeen);
        QCOMPARE(cameInOwnLoop, QByteArray("REPLY"));
        QCOMPARE(low, QByteArray("first"));
        port.close();
    }

    // A driver that never says its transmitter is empty: after the watch's budget what it holds
    // is dropped, the user is told, and DTR rises; what was written behind it then goes out.
    void driverThatNeverSaysEmpty_data() {
        QTest::addColumn<Driver>("driver");
        addDriverRows("115200 baud");
    }
    void driverThatNeverSaysEmpty() {
        QFETCH(Driver, driver);
        constexpr int kBaud = 115200;
        VirtualUart uart(kBaud);
        QVERIFY(uart.isValid());
        uart.setDriver(driver);
        DevicePort port(uart.devicePath());
        QSignalSpy notices(&port, &PortBackend::notice);
        QVERIFY(!port.open(at(kBaud)));
        uart.holdLine(true);
        const QByteArray sent = payload(200);
        port.setDtr(false);
        port.write(sent);
        port.setDtr(true);
        port.write(kCommand);
        QTest::qWait(500);
        QVERIFY(!uart.dtr());
        QVERIFY(notices.isEmpty());

        const int flushes = uartshim::state().outputFlushes.load();
        QVERIFY(QTest::qWaitFor([&] { return uart.dtr(); }, 10000));
        QCOMPARE(notices.size(), 1);
        const QString text = notices.first().first().toString();
        QVERIFY2(text.contains(QStringLiteral("没有发完数据")) &&
                     text.contains(QStringLiteral("DTR 照常切换")),
                 qPrintable(text));
        QCOMPARE(uartshim::state().outputFlushes.load(), flushes + 1);

        // What the transmitter held still goes out once the line moves, then the command.
        uart.holdLine(false);
        const qsizetype kept = std::min<qsizetype>(driver.hiddenBytes, sent.size());
        QVERIFY(uart.waitTaken(kept + kCommand.size(), 5000));
        QTest::qWait(50);
        QCOMPARE(uart.taken().toHex(), (sent.left(kept) + kCommand).toHex());
        QVERIFY(uart.takenWithDtr(true).endsWith(kCommand));
    }
};

QTEST_GUILESS_MAIN(DevicePortVuart)
#include "tst_deviceport_vuart_pty.moc"
