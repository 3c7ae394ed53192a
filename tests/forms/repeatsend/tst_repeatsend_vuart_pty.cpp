#include "forms/demo/demo.h"
#include "forms/portnotopen.h"
#include "forms/repeatsend/repeatsend.h"
#include "serial/portregistry.h"
#include "support/freshtool.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/virtualuart.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>

// The window 定时发送 on a serial line at 1200 baud: each turn a send as 发送数据 makes it (DTR
// low around it, counted on the status line), turns skipped while a send is still going out,
// and the ends: its count reached, 停止, Esc in the main window, the window closed.
class RepeatSendVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;

    demo &main() { return demo::instance(); }
    repeatsend &window() { return repeatsend::instance(); }

    void openOn(VirtualUart &uart, MessageBoxes &boxes) {
        PortRegistry::instance().map(2, uart.devicePath());
        main().Show();
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts().value(0), QStringLiteral("该串口已经成功打开！"));
    }
    void startRepeat(int intervalMs, int times) {
        openMenu(main().Text2, choose(QStringLiteral("定时发送…")));
        QVERIFY(window().isVisible());
        window().Interval.setValue(intervalMs);
        window().Times.setValue(times);
        QTest::mouseClick(window().Start.widget(), Qt::LeftButton);
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
    }
    void cleanup() {
        main().sessionlog.stop();
        m_tool.reset();
    }

    // Ten bytes take 83 ms at 1200 baud: with a turn every 20 ms most turns find the last send
    // still going out and are skipped, and each of the four sends goes out whole, DTR low for it.
    void sendsAsTheButtonDoesSkippingBusyTurns() {
        MessageBoxes boxes;
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        openOn(uart, boxes);
        const QString logPath = m_tool->folder().filePath(QStringLiteral("session.log"));
        QVERIFY(!main().sessionlog.start(logPath));
        main().Text2.setText(QStringLiteral("0123456789"));
        startRepeat(20, 4);
        QVERIFY(window().run().running());
        QTRY_VERIFY2(main().statusLabel.text().contains(QStringLiteral(" · 定时发送 ")),
                     qPrintable(main().statusLabel.text()));
        QVERIFY(!window().Start.Enabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window().run().running(), 20000);
        QVERIFY(uart.waitTaken(40, 10000));
        QCOMPARE(uart.takenWithDtr(false), QByteArray("0123456789").repeated(4));
        QCOMPARE(uart.takenWithDtr(true), QByteArray());
        int downs = 0;
        for (const uartshim::DtrChange &change : uart.dtrChanges())
            downs += change.raised ? 0 : 1;
        QCOMPARE(downs, 4);
        QVERIFY(window().run().skipped() > 0);
        QTRY_VERIFY2(main().statusLabel.text().contains(QStringLiteral("发 40")) &&
                         !main().statusLabel.text().contains(QStringLiteral("定时发送")),
                     qPrintable(main().statusLabel.text()));
        QCOMPARE(window().Note.Caption(), QStringLiteral("定时发送完成：已发送 4 次，跳过 %1 次。")
                                              .arg(window().run().skipped()));
        QTest::qWait(200);
        QCOMPARE(uart.bytesTaken(), 40);
        // Logged as payload, every byte (sends close together may share a line).
        main().sessionlog.stop();
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        int logged = 0;
        for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            // "2027-01-05 00:12:31.204 发数据 10 30:31:…": the count after the word.
            const QStringList words = line.split(u' ');
            if (words.size() > 3 && words[2] == QStringLiteral("发数据"))
                logged += words[3].toInt();
        }
        QCOMPARE(logged, 40);
    }

    // Until stopped: by 停止, by Esc in the main window (which stops the send under way too), or
    // by closing the window. Nothing goes out after the stop but what was already on its way.
    void stoppedByButtonEscOrClosing_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("停止") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("closing the window") << 2;
    }
    void stoppedByButtonEscOrClosing() {
        QFETCH(int, how);
        MessageBoxes boxes;
        VirtualUart uart(1200);
        openOn(uart, boxes);
        main().Text2.setText(QStringLiteral("AB"));
        startRepeat(50, 0);
        QVERIFY(uart.waitTaken(6, 10000));
        if (how == 0) {
            QTest::mouseClick(window().Stop.widget(), Qt::LeftButton);
        } else if (how == 1) {
            main().window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main().window()));
            QTest::keyClick(main().Text2.widget(), Qt::Key_Escape);
        } else {
            window().window()->close();
        }
        QVERIFY(!window().run().running());
        QTest::qWait(300);
        const int64_t taken = uart.bytesTaken();
        QTest::qWait(300);
        QCOMPARE(uart.bytesTaken(), taken);
        QTRY_VERIFY(!main().statusLabel.text().contains(QStringLiteral("定时发送")));
    }

    void portNotOpen() {
        MessageBoxes boxes;
        main().Show();
        main().Text2.setText(QStringLiteral("AB"));
        startRepeat(100, 3);
        QCOMPARE(boxes.texts(), QStringList{kPortNotOpen});
        QVERIFY(!window().run().running());
    }

    // A lost device ends the repeat, and the window says so.
    void lostDeviceEnds() {
        MessageBoxes boxes;
        auto uart = std::make_unique<VirtualUart>(1200);
        openOn(*uart, boxes);
        main().Text2.setText(QStringLiteral("AB"));
        startRepeat(50, 0);
        QVERIFY(uart->waitTaken(4, 10000));
        uart->unplug();
        QTRY_VERIFY(!window().run().running());
        // Told by the loss, or by the next turn when it comes first (the loss's box is up).
        const QString note = window().Note.Caption();
        QVERIFY2((note.startsWith(QStringLiteral("定时发送已停止：串口已关闭。已发送 ")) ||
                  note.startsWith(QStringLiteral("定时发送已停止：串口没有打开。已发送 "))) &&
                     note.endsWith(QStringLiteral(" 次。")),
                 qPrintable(note));
    }
};

QTEST_MAIN(RepeatSendVuart)
#include "tst_repeatsend_vuart_pty.moc"
