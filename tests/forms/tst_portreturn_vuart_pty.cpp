#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/freshtool.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/scriptedhotplug.h"
#include "support/virtualuart.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QtTest>
#include <memory>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");

// An FTDI adapter as the system describes one, on the virtual UART's line.
SerialDevice adapter(const QString &path, const QString &serial) {
    SerialDevice device;
    device.path = path;
    device.description = QStringLiteral("FT232R USB UART");
    device.vendorId = 0x0403;
    device.productId = 0x6001;
    device.serialNumber = serial;
    device.byIdName = QStringLiteral("usb-FTDI_FT232R_USB_UART_%1-if00-port0").arg(serial);
    return device;
}

QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The adapter that comes back: a port chosen so reopens when the same device is there again
// (the same by-id name or serial number, or the same path where it has neither), with the line
// settings it had, and says so in the status line and the session log; a device that is not
// the same one, or a port not chosen, stays closed. The line is the virtual UART, unplugged and
// plugged in again as a new pseudo-terminal.
class PortReturnVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    QList<SerialDevice> m_devices; // what the system has now, as the registry asks
    ScriptedHotplug m_hotplug;

    demo &main() { return demo::instance(); }
    QString logPath() const { return m_tool->folder().filePath(QStringLiteral("session.log")); }

    void useDevices() {
        PortRegistry::instance().useDevices([this] { return m_devices; },
                                            m_tool->folder().filePath(QStringLiteral("ports.ini")));
    }
    int16_t numberOf(const QString &path) {
        for (const PortRegistry::Entry &entry : PortRegistry::instance().entries())
            if (entry.target == path)
                return entry.number;
        return 0;
    }
    void openPort(int16_t port, MessageBoxes &boxes) {
        const qsizetype before = boxes.shown().size();
        QVERIFY(main().opencomport(QStringLiteral("1200"), QString::number(port)));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, kOpened);
    }
    // Unplugs the line and waits for the loss's box; the virtual UART goes with it.
    void unplug(std::unique_ptr<VirtualUart> &uart, MessageBoxes &boxes) {
        const qsizetype before = boxes.shown().size();
        uart->unplug();
        QVERIFY(boxes.waitFor(static_cast<int>(before) + 1, 10000));
        QVERIFY(!main().MSComm1.PortOpen());
        uart.reset();
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        m_devices.clear();
        m_hotplug.setDeaf(false);
        main().portreturn.setWatchFactory(m_hotplug.factory());
        main().Show();
        QVERIFY(!main().sessionlog.start(logPath()));
    }
    void cleanup() {
        main().sessionlog.stop();
        m_tool.reset();
    }

    // The adapter is numbered by its by-id name; it comes back on another pseudo-terminal (as
    // an adapter may come back as /dev/ttyUSB1) and the number follows it. A payload cut by the
    // loss is not sent again: the far end gets only what is sent after the return.
    void sameAdapterReopensWithItsSettings() {
        MessageBoxes boxes;
        auto uart = std::make_unique<VirtualUart>(1200);
        QVERIFY(uart->isValid());
        m_devices = {adapter(uart->devicePath(), QStringLiteral("A10K3XYZ"))};
        useDevices();
        const int16_t port = numberOf(uart->devicePath());
        QVERIFY(port > 0);
        openPort(port, boxes);
        main().portreturn.setReopens(port, true);
        QVERIFY2(main().statusLabel.text().endsWith(QStringLiteral(" · 自动重开")),
                 qPrintable(main().statusLabel.text()));

        main().Text2.setText(QString(300, u'X')); // 2.5 s at 1200 baud
        main().Command3_Click();
        QVERIFY(uart->waitTaken(20, 10000));
        unplug(uart, boxes);
        QVERIFY(m_hotplug.watching());
        // The status line shows a change of the port within a tenth of a second.
        QTRY_VERIFY2(main().statusLabel.text().startsWith(QStringLiteral("未打开")) &&
                         main().statusLabel.text().endsWith(QStringLiteral(" · 等待设备回来")),
                     qPrintable(main().statusLabel.text()));

        auto back = std::make_unique<VirtualUart>(1200);
        QVERIFY(back->isValid());
        m_devices = {adapter(back->devicePath(), QStringLiteral("A10K3XYZ"))};
        m_hotplug.add(back->devicePath());
        QVERIFY(main().MSComm1.PortOpen());
        QCOMPARE(main().MSComm1.CommPort(), port);
        QCOMPARE(main().MSComm1.backend()->name(), back->devicePath());
        QCOMPARE(main().MSComm1.lineSettings().baud, 1200);
        QCOMPARE(main().MSComm1.RThreshold(), int16_t(1));
        QTRY_VERIFY2(
            main().statusLabel.text().startsWith(QStringLiteral("COM%1 → ").arg(port)) &&
                main().statusLabel.text().endsWith(QStringLiteral(" · 自动重开 · 串口恢复 1 次")),
            qPrintable(main().statusLabel.text()));
        QTRY_VERIFY(!m_hotplug.watching());

        // Nothing of the cut payload comes again; a new send goes out whole.
        QTest::qWait(300);
        QCOMPARE(back->taken(), QByteArray());
        main().Text2.setText(QStringLiteral("HEX"));
        main().Command3_Click();
        QVERIFY(back->waitTaken(3, 10000));
        QCOMPARE(back->taken(), QByteArray("HEX"));

        main().sessionlog.stop();
        const QString log = fileText(logPath());
        const QString returned =
            QStringLiteral("串口恢复 COM%1 %2 1200,n,8,1：设备回来了，按原来的设置重新打开")
                .arg(port)
                .arg(back->devicePath());
        QVERIFY2(log.contains(returned), qPrintable(log));
        // The reopening is logged as an opening is, before the line that says why.
        QVERIFY(log.indexOf(QStringLiteral("串口打开 COM%1 %2").arg(port).arg(back->devicePath())) <
                log.indexOf(returned));
    }

    // What does not reopen the port: another adapter at the port's path (another serial number),
    // or the same adapter on a port not chosen. The right one, later, still does where chosen.
    void otherDeviceOrUnchosenPortStaysClosed_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("chosen: another adapter first, then the same one") << true;
        QTest::newRow("not chosen") << false;
    }
    void otherDeviceOrUnchosenPortStaysClosed() {
        QFETCH(bool, chosen);
        MessageBoxes boxes;
        auto uart = std::make_unique<VirtualUart>(1200);
        m_devices = {adapter(uart->devicePath(), QStringLiteral("A1"))};
        useDevices();
        const int16_t port = numberOf(uart->devicePath());
        QVERIFY(port > 0);
        openPort(port, boxes);
        main().portreturn.setReopens(port, chosen);
        unplug(uart, boxes);
        QCOMPARE(m_hotplug.watching(), chosen);

        auto other = std::make_unique<VirtualUart>(1200);
        m_devices = {adapter(other->devicePath(), QStringLiteral("B2"))};
        m_hotplug.add(other->devicePath());
        QTest::qWait(2 * PortReturn::kLookMs);
        QVERIFY(!main().MSComm1.PortOpen());
        other.reset();
        if (!chosen) {
            auto same = std::make_unique<VirtualUart>(1200);
            m_devices = {adapter(same->devicePath(), QStringLiteral("A1"))};
            m_hotplug.add(same->devicePath());
            QTest::qWait(2 * PortReturn::kLookMs);
            QVERIFY(!main().MSComm1.PortOpen());
            return;
        }
        auto same = std::make_unique<VirtualUart>(1200);
        m_devices = {adapter(same->devicePath(), QStringLiteral("A1"))};
        m_hotplug.add(same->devicePath());
        QVERIFY(main().MSComm1.PortOpen());
        QCOMPARE(main().MSComm1.backend()->name(), same->devicePath());
    }

    // A port mapped to a path the system does not describe (a by-id link, here one of the
    // test's own) is the same device when the path is there again. The device may be back a
    // moment before it can be opened: it is looked at again until it opens.
    void mappedPathReopensOnceItOpens() {
        MessageBoxes boxes;
        const QString link = m_tool->folder().filePath(QStringLiteral("usb-radiodemo-if00-port0"));
        auto uart = std::make_unique<VirtualUart>(1200);
        QVERIFY(QFile::link(uart->devicePath(), link));
        PortRegistry::instance().map(5, link);
        openPort(5, boxes);
        main().portreturn.setReopens(5, true);
        unplug(uart, boxes);
        QFile::remove(link);

        auto back = std::make_unique<VirtualUart>(1200);
        back->failOpen(EBUSY);
        QVERIFY(QFile::link(back->devicePath(), link));
        m_hotplug.add(back->devicePath());
        QVERIFY(!main().MSComm1.PortOpen());
        QTest::qWait(PortReturn::kLookMs + 200);
        QVERIFY(!main().MSComm1.PortOpen());
        back->failOpen(0);
        QTRY_VERIFY_WITH_TIMEOUT(main().MSComm1.PortOpen(), 10000);
        QCOMPARE(main().MSComm1.backend()->name(), link);
        back->send("OK");
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("OK"));
    }

    // Where no hot-plug events can be had (no udev monitor), the awaited device is looked for
    // every half second: it reopens with no event told.
    void reopensWithoutEventsWhereNoneCanBeHad() {
        m_hotplug.setDeaf(true);
        MessageBoxes boxes;
        auto uart = std::make_unique<VirtualUart>(1200);
        m_devices = {adapter(uart->devicePath(), QStringLiteral("C3"))};
        useDevices();
        const int16_t port = numberOf(uart->devicePath());
        QVERIFY(port > 0);
        openPort(port, boxes);
        main().portreturn.setReopens(port, true);
        unplug(uart, boxes);
        m_devices.clear();
        QTest::qWait(2 * PortReturn::kLookMs);
        QVERIFY(!main().MSComm1.PortOpen());

        auto back = std::make_unique<VirtualUart>(1200);
        m_devices = {adapter(back->devicePath(), QStringLiteral("C3"))};
        QTRY_VERIFY_WITH_TIMEOUT(main().MSComm1.PortOpen(), 10000);
        QCOMPARE(main().MSComm1.backend()->name(), back->devicePath());
        QVERIFY(!main().portreturn.waiting());
    }

    // The choice is in the status line's menu, for the port opened last.
    void statusLineMenuChoosesThePort() {
        MessageBoxes boxes;
        auto uart = std::make_unique<VirtualUart>(1200);
        PortRegistry::instance().map(3, uart->devicePath());

        const auto openStatusMenu = [this](const std::function<void(QMenu &)> &act) {
            QStringList entries;
            QWidget *label = main().statusLabel.widget();
            QTimer::singleShot(50, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction *action : menu->actions())
                    entries << action->text() + (action->isEnabled() ? "" : " (disabled)");
                act(*menu);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    label->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(label, &event);
            return entries;
        };
        QCOMPARE(
            openStatusMenu(closeMenu),
            (QStringList{QStringLiteral("设备回来时重新打开（先打开串口） (disabled)"), QString(),
                         QStringLiteral("参数方案…"), QStringLiteral("批量设置…")}));

        openPort(3, boxes);
        QCOMPARE(openStatusMenu(choose(QStringLiteral("设备回来时重新打开 COM3"))),
                 (QStringList{QStringLiteral("设备回来时重新打开 COM3"), QString(),
                              QStringLiteral("参数方案…"), QStringLiteral("批量设置…")}));
        QVERIFY(main().portreturn.reopens(3));
        QVERIFY2(main().statusLabel.text().endsWith(QStringLiteral(" · 自动重开")),
                 qPrintable(main().statusLabel.text()));
        openStatusMenu(choose(QStringLiteral("设备回来时重新打开 COM3")));
        QVERIFY(!main().portreturn.reopens(3));
        QVERIFY(!main().statusLabel.text().contains(QStringLiteral("自动重开")));
    }
};

QTEST_MAIN(PortReturnVuart)
#include "tst_portreturn_vuart_pty.moc"
