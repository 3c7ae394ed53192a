/*
 * Runs the serial port dialog against a pseudo-terminal, so opening a port and sending through it
 * happen for real without hardware. startWithPty resets the program, maps a port number to the
 * terminal and shows the main form. showDialog then opens the dialog by the main form's handler,
 * takes a snapshot of it from inside its modal loop and runs the test's action, which has to close
 * it. The tests compare the snapshot with the expected values and look at the port, the main
 * form's buttons and the messages left behind.
 */
#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <functional>

namespace {

const QString kOpened = QStringLiteral("该串口已经成功打开！");

// A snapshot taken while the dialog is up, because closing unloads it and its controls can't be
// asked afterwards.
struct Seen {
    bool shown = false;
    bool active = false;
    bool modal = false;
    // Starts as true, the opposite of what the tests expect, so a snapshot that was never taken
    // can't pass the check for a closed port. The flags around it start as false for the same
    // reason.
    bool portOpen = true;
    bool portButtons = false;
    QString baud;
    QString port;
    QStringList baudList;
    QStringList portList;
    bool timedOut = false;
};

QComboBox *comboOf(ComboBox &box) {
    return qobject_cast<QComboBox *>(box.widget());
}

// Clicks "串口配置(&P)" and runs `act` inside the dialog's modal loop once it is up; returns
// what the dialog showed then. A dialog left open is closed after a while so a failing test ends.
Seen showDialog(const std::function<void(comport &)> &act) {
    Seen seen;
    // Without this a test whose action fails to close the dialog would hang in the modal loop.
    // After 20 seconds the dialog is unloaded, which lets Command1_Click return, and timedOut
    // tells the test why.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        seen.timedOut = true;
        comport::instance().Unload();
    });
    guard.start(20000);
    // Queued before the click because Command1_Click blocks until the dialog closes; the zero
    // timer fires inside the dialog's own event loop. Capturing locals by reference works because
    // this function is still waiting there.
    QTimer::singleShot(0, [&] {
        comport &c = comport::instance();
        demo &d = demo::instance();
        // The state is read before act runs, since act usually closes the dialog.
        seen.shown = c.isVisible();
        seen.active = QTest::qWaitForWindowActive(c.window());
        seen.modal = QApplication::activeModalWidget() == c.window();
        seen.portOpen = d.MSComm1.PortOpen();
        seen.portButtons = d.Command2.Enabled() && d.Command3.Enabled() && d.Command4.Enabled();
        seen.baud = c.Combo1.Text();
        seen.port = c.Combo2.Text();
        seen.baudList = c.Combo1.List();
        seen.portList = c.Combo2.List();
        act(c);
    });
    demo::instance().Command1_Click();
    return seen;
}

// An editable combo box takes the focus itself and hands keys to its line edit.
bool focusInCombo1Of(comport &c) {
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == c.Combo1.widget() || focus->parentWidget() == c.Combo1.widget());
}

// Clears the default and types key by key into the line edit, as a user would. Setting the text
// directly would bypass any completion the box does, which typedPrefixIsNotCompleted depends on.
void typeInto(ComboBox &box, const QString &text) {
    QComboBox *combo = comboOf(box);
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(combo->lineEdit(), text);
}

// The main window at start, with the pseudo-terminal behind port `number`.
demo &startWithPty(Pty &pty, int16_t number = 2) {
    // The reset comes first so that the mapping is made on a fresh state, and the mapping comes
    // before the form is shown. The terminal belongs to the caller and must stay alive as long as
    // the port is used.
    resetTool();
    PortRegistry::instance().map(number, pty.slavePath());
    demo &d = demo::instance();
    d.Show();
    return d;
}

} // namespace

class TestComPort : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, a failed one too, so no open
    // port or mapping carries over.
    void cleanup() { resetTool(); }

    // The port box tells which number is which device, as the devices are when the dialog
    // comes up; the dialog is laid out as ever.
    void portBoxToolTipListsTheNumbers() {
        // Holds the ports.ini given to the registry below and is removed with its contents at the
        // end of the test.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        SerialDevice adapter;
        adapter.path = QStringLiteral("/dev/ttyUSB0");
        adapter.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        adapter.serialNumber = QStringLiteral("0001");
        QList<SerialDevice> devices{adapter};
        // The lambda reads the local list by reference, so changing devices later changes what the
        // next dialog finds, with no second call. The terminal already holds number 2 and the
        // adapter gets 1, as the tooltip shows.
        PortRegistry::instance().useDevices([&] { return devices; },
                                            dir.filePath(QStringLiteral("ports.ini")));
        QString tip;
        QRect geometry;
        // Values are only collected here and compared after the dialog is gone. A comparison
        // failing inside the lambda would return before the closing click and leave the dialog up
        // until the guard fires.
        Seen seen = showDialog([&](comport &c) {
            tip = c.Combo2.widget()->toolTip();
            geometry = c.Combo2.widget()->geometry();
            c.Command1_Click();
        });
        QVERIFY(seen.shown);
        QCOMPARE(tip, QStringLiteral("串口编号：\n1  /dev/ttyUSB0  CP2102 USB to UART Bridge "
                                     "Controller，序列号 0001\n2  ") +
                          pty.slavePath() + QStringLiteral("  命令行 --com 所设"));
        QCOMPARE(geometry, QRect(twips::toPixels(1560, twips::screenDpi()),
                                 twips::toPixels(1320, twips::screenDpi()),
                                 twips::toPixels(1455, twips::screenDpi()),
                                 twips::toPixels(300, twips::screenDpi())));

        // The tooltip draws on both the detected devices and the mapping made for the terminal, so
        // both are emptied to get the text for no device.
        devices.clear();
        PortRegistry::instance().clear();
        seen = showDialog([&](comport &c) {
            tip = c.Combo2.widget()->toolTip();
            c.Command1_Click();
        });
        QCOMPARE(tip, QStringLiteral("没有找到串口设备。插上串口适配器后重新打开本窗口。"));
    }

    // Tab walks the dialog in its order: Combo1, Combo2, 取消, 确定, and round to Combo1.
    void tabOrder() {
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        QStringList order;
        const Seen seen = showDialog([&](comport &c) {
            const std::pair<QString, QWidget *> controls[] = {{"Combo1", c.Combo1.widget()},
                                                              {"Combo2", c.Combo2.widget()},
                                                              {"Command1", c.Command1.widget()},
                                                              {"Command2", c.Command2.widget()}};
            // Gives the name of the control that has the focus. The parent is compared too,
            // because the focus may sit on a combo box's inner line edit. For anything else the
            // class name is returned, which makes a failed comparison readable.
            const auto focused = [&controls]() -> QString {
                QWidget *focus = QApplication::focusWidget();
                for (const auto &[name, widget] : controls)
                    if (focus && (focus == widget || focus->parentWidget() == widget))
                        return name;
                return focus ? QString::fromLatin1(focus->metaObject()->className())
                             : QStringLiteral("nothing");
            };
            // The first entry is taken before any Tab; four more follow, one for each Tab. The
            // fifth, Combo1 again, proves that the order wraps round.
            order << focused();
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order << focused();
            }
            c.Command1.press();
        });
        QVERIFY(!seen.timedOut);
        QCOMPARE(order, (QStringList{"Combo1", "Combo2", "Command1", "Command2", "Combo1"}));
    }

    void defaultsAndLists() {
        Pty pty;
        QVERIFY(pty.isValid());
        startWithPty(pty);
        QSize size;
        QRect combo2;
        bool focusInCombo1 = false;
        const Seen seen = showDialog([&](comport &c) {
            focusInCombo1 = focusInCombo1Of(c);
            size = c.window()->size();
            combo2 = c.Combo2.widget()->geometry();
            c.Command1.press();
        });
        QVERIFY(!seen.timedOut);
        QVERIFY(seen.shown);
        QVERIFY(seen.modal);
        QCOMPARE(seen.baud, QStringLiteral("1200"));
        QCOMPARE(seen.port, QStringLiteral("2"));
        QCOMPARE(seen.baudList, (QStringList{"600", "1200", "2400", "4800", "9600", "19200"}));
        QCOMPARE(seen.portList, (QStringList{"1", "2", "3", "4"}));
        QVERIFY(seen.active);
        QVERIFY(focusInCombo1);
        // Positions are in twips, 1440 to the inch. At 96 dpi one pixel is 15 twips, so 3510 by
        // 3195 comes to 234 by 213 pixels.
        const qreal dpi = twips::screenDpi();
        QCOMPARE(size, QSize(twips::toPixels(3510, dpi), twips::toPixels(3195, dpi)));
        QCOMPARE(combo2, QRect(twips::toPixels(1560, dpi), twips::toPixels(1320, dpi),
                               twips::toPixels(1455, dpi), twips::toPixels(300, dpi)));
        // Closing must unload the dialog and not just hide it, so that the next showing starts
        // from its defaults.
        QVERIFY(!comport::instance().isLoaded());
    }

    // Three ways out that must have the same effect: no port is opened and nothing is said.
    void showingClosesOpenPort_data() {
        QTest::addColumn<QString>("leaveBy");
        QTest::newRow("取消") << QStringLiteral("cancel");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close box") << QStringLiteral("closebox");
    }
    void showingClosesOpenPort() {
        QFETCH(QString, leaveBy);
        Pty pty;
        QVERIFY(pty.isValid());
        demo &d = startWithPty(pty);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QVERIFY(d.MSComm1.PortOpen());
        // Drops whatever opencomport reported, so the empty list checked at the end concerns only
        // the dialog.
        boxes.clear();

        const Seen seen = showDialog([&](comport &c) {
            if (leaveBy == QLatin1String("cancel")) {
                QTest::mouseClick(c.Command1.widget(), Qt::LeftButton);
            } else if (leaveBy == QLatin1String("esc")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                c.window()->close();
            }
        });
        QVERIFY(!seen.timedOut);
        // The port was open before, and the snapshot was taken before leaving, so it is showing
        // the dialog that closes the port. Leaving without 确定 doesn't open it again.
        QVERIFY(!seen.portOpen);
        QVERIFY(seen.portButtons); // the buttons keep their state
        QVERIFY(!d.MSComm1.PortOpen());
        QVERIFY(d.Command2.Enabled() && d.Command3.Enabled() && d.Command4.Enabled());
        QVERIFY(boxes.shown().isEmpty());
        QVERIFY(!comport::instance().isLoaded());
        // Closing the port leaves its last settings in place.
        QCOMPARE(d.MSComm1.Settings(), QStringLiteral("1200n,8,1"));
    }

    void okOpensChosenPort_data() {
        QTest::addColumn<QString>("baud"); // empty: left as shown
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("pick"); // from the list, else typed
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("unchanged, 确定") << QString() << QString() << false << false;
        QTest::newRow("unchanged, Enter") << QString() << QString() << false << true;
        QTest::newRow("picked 19200 and 4")
            << QStringLiteral("19200") << QStringLiteral("4") << true << false;
        QTest::newRow("typed 9600 and 3, Enter")
            << QStringLiteral("9600") << QStringLiteral("3") << false << true;
        // 57600 is not in the list of rates, so this row shows that a typed rate outside the list
        // is accepted.
        QTest::newRow("typed 57600 and 1")
            << QStringLiteral("57600") << QStringLiteral("1") << false << false;
    }
    void okOpensChosenPort() {
        QFETCH(QString, baud);
        QFETCH(QString, port);
        QFETCH(bool, pick);
        QFETCH(bool, byEnter);
        // Empty columns stand for the dialog's defaults, 1200 and port 2. The terminal is mapped
        // to the expected number, so a dialog that opened another one would not reach it.
        const QString wantBaud = baud.isEmpty() ? QStringLiteral("1200") : baud;
        const auto wantPort = int16_t(port.isEmpty() ? 2 : port.toInt());
        Pty pty;
        QVERIFY(pty.isValid());
        demo &d = startWithPty(pty, wantPort);
        MessageBoxes boxes;

        const Seen seen = showDialog([&](comport &c) {
            if (!baud.isEmpty()) {
                if (pick) {
                    // Picks by the position of the text in the list: 19200 is at index 5 and port
                    // 4 at index 3.
                    comboOf(c.Combo1)->setCurrentIndex(c.Combo1.List().indexOf(baud));
                    comboOf(c.Combo2)->setCurrentIndex(c.Combo2.List().indexOf(port));
                } else {
                    typeInto(c.Combo1, baud);
                    typeInto(c.Combo2, port);
                }
            }
            // Enter goes to whichever control has the focus, which after typing is the port box,
            // and must still act as 确定.
            if (byEnter)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else
                QTest::mouseClick(c.Command2.widget(), Qt::LeftButton);
        });
        QVERIFY(!seen.timedOut);
        QCOMPARE(boxes.texts(), QStringList{kOpened});
        QVERIFY(d.MSComm1.PortOpen());
        QCOMPARE(d.MSComm1.Settings(), wantBaud + QStringLiteral("n,8,1"));
        QCOMPARE(d.MSComm1.CommPort(), wantPort);
        QVERIFY(d.Command2.Enabled() && d.Command3.Enabled() && d.Command4.Enabled());
        QVERIFY(!comport::instance().isLoaded());
        // Reading the bytes at the terminal's other end proves that the port opened is the mapped
        // device, which PortOpen alone would not show.
        d.MSComm1.setOutput("ok");
        QCOMPARE(pty.read(2), QByteArray("ok"));

        // The next showing starts from the defaults again.
        const Seen again = showDialog([](comport &c) { c.Command1.press(); });
        QCOMPARE(again.baud, QStringLiteral("1200"));
        QCOMPARE(again.port, QStringLiteral("2"));
        // Showing the dialog again closed the port opened above, and cancelling left it closed.
        QVERIFY(!d.MSComm1.PortOpen());
    }

    void typedBadPortEndsInFailure() {
        Pty pty;
        QVERIFY(pty.isValid());
        demo &d = startWithPty(pty);
        MessageBoxes boxes;
        // Starts with an open port and enabled buttons, so the closed port and the disabled
        // buttons below are the result of the failed opening.
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        boxes.clear();
        const Seen seen = showDialog([&](comport &c) {
            typeInto(c.Combo2, QStringLiteral("abc"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(!seen.timedOut);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("类型不匹配")});
        QVERIFY(!d.MSComm1.PortOpen());
        // Unlike cancelling, which keeps the buttons as they are, a failed opening disables those
        // that need a port. Command1 stays enabled so that another port can be chosen.
        QVERIFY(!d.Command2.Enabled() && !d.Command3.Enabled() && !d.Command4.Enabled());
        QVERIFY(d.Command1.Enabled());
        QVERIFY(!comport::instance().isLoaded());
    }

    // Typed texts reach the opening as they stand: a prefix of a listed rate is no rate.
    void typedPrefixIsNotCompleted_data() {
        // Each text begins a listed rate: 4 begins 4800, 1 begins 1200 and 19200, 9 begins 9600. A
        // box that completed its entry would open the port at that rate.
        QTest::addColumn<QString>("baud");
        QTest::newRow("4") << QStringLiteral("4");
        QTest::newRow("1") << QStringLiteral("1");
        QTest::newRow("9") << QStringLiteral("9");
        QTest::newRow("19") << QStringLiteral("19");
    }
    void typedPrefixIsNotCompleted() {
        QFETCH(QString, baud);
        Pty pty;
        QVERIFY(pty.isValid());
        demo &d = startWithPty(pty);
        MessageBoxes boxes;
        const Seen seen = showDialog([&](comport &c) {
            typeInto(c.Combo1, baud);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(!seen.timedOut);
        QVERIFY(!d.MSComm1.PortOpen());
        // The message quotes the rate it was given, so it also proves that the text arrived as
        // typed: "4", not "4800".
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("无效属性值：波特率“%1”无效，请输入 50 到 "
                                            "4000000 之间的整数。")
                                 .arg(baud)});
        QVERIFY(!d.Command2.Enabled() && !d.Command3.Enabled() && !d.Command4.Enabled());
    }

    void portButtonOpensDialogByAccessKey() {
        Pty pty;
        QVERIFY(pty.isValid());
        demo &d = startWithPty(pty);
        // An access key works only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        bool shown = false;
        QTimer poll;
        // showDialog can't be used because the key, not a direct call, has to open the dialog. The
        // timer is started before the key is sent and keeps firing inside the modal loop, where it
        // notes the dialog and cancels it. After that isVisible is false and further ticks do
        // nothing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (comport::instance().isVisible()) {
                shown = true;
                comport::instance().Command1.press();
            }
        });
        poll.start(10);
        QTest::keyClick(d.Text2.widget(), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!comport::instance().isLoaded());
        QVERIFY(!d.MSComm1.PortOpen());
    }
};

QTEST_MAIN(TestComPort)
#include "tst_comport.moc"
