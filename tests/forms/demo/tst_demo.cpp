/*
 * Drives the main window of the serial tool under Qt Test and checks what its user sees: captions,
 * toggles, typing, layout, tab order, the receive area and the status line. The tests reach
 * controls and state through the demo object that startedMainWindow() returns, and cleanup()
 * resets the tool after each of them. Tests that need a device put a pseudo-terminal or a scripted
 * port behind port 2 and then call opencomport(); bytes fed into that port surface in Text1, in
 * the status line or in a message box. MessageBoxes records the boxes, so it has to exist before
 * the port is opened. Results that arrive through the event loop are awaited with the QTRY macros.
 */
#include "forms/demo/demo.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "serial/portregistry.h"
#include "support/filesizelimit.h"
#include "support/formtesting.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/workingfolder.h"
#include "toolkit/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

// Qt Test runs each private slot as a test, apart from cleanup() and the slots ending in _data,
// which fill the rows for the test of the same name. A failed QVERIFY or QCOMPARE returns only
// from the function or lambda it stands in.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and after every data row, also when a check failed and returned early.
    // Resetting here rather than at the end of each test keeps a failure from leaking toggles,
    // text or an open port into the next one.
    void cleanup() { resetTool(); }

    // The state before a port has been opened: Command1, the port settings, is the only one of the
    // four buttons that can be used.
    void startState() {
        demo &d = startedMainWindow();
        QCOMPARE(d.window()->windowTitle(), QStringLiteral("演示程序"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.Label1.Caption(), QStringLiteral("接收数据显示区"));
        QCOMPARE(d.Label2.Caption(), QStringLiteral("发送数据显示区"));
        QCOMPARE(d.Label3.Caption(), QStringLiteral("发送数据格式切换"));
        QCOMPARE(d.Label4.Caption(), QStringLiteral("接收数据格式切换"));
        QCOMPARE(d.Command1.Caption(), QStringLiteral("串口配置(&P)"));
        QCOMPARE(d.Command2.Caption(), QStringLiteral("命令操作(&C)"));
        QCOMPARE(d.Command3.Caption(), QStringLiteral("发送数据(&T)"));
        QCOMPARE(d.Command4.Caption(), QStringLiteral("读取参数(&R)"));
        QVERIFY(d.Command1.Enabled());
        QVERIFY(!d.Command2.Enabled());
        QVERIFY(!d.Command3.Enabled());
        QVERIFY(!d.Command4.Enabled());
        QCOMPARE(d.Check1.Caption(), QStringLiteral("字符格式(&H)"));
        QCOMPARE(d.Check2.Caption(), QStringLiteral("字符格式(&S)"));
        QCOMPARE(d.Check1.Value(), 0);
        QCOMPARE(d.Check2.Value(), 0);
        QVERIFY(!qobject_cast<QToolButton *>(d.Check1.widget())->icon().isNull());
        QVERIFY(!qobject_cast<QToolButton *>(d.Check2.widget())->icon().isNull());
        // The two format fields run in opposite senses: the character format is 0 in sendmode but
        // true in recvmode. Both toggles stand at 0 here.
        QCOMPARE(d.vars.sendmode, int16_t(0));
        QCOMPARE(d.vars.recvmode, true);
        QCOMPARE(d.vars.replystate, int16_t(0));
        QVERIFY(d.vars.rxbuf.isEmpty());
        // One NUL byte, not an empty array; the two compare as different.
        QCOMPARE(d.vars.onebyte, QByteArray(1, '\0'));
        QVERIFY(!d.Timer2.Enabled());
        QCOMPARE(d.Timer2.Interval(), 50);
        QCOMPARE(d.Text1.Text(), QString());
        QCOMPARE(d.Text2.Text(), QString());
        QVERIFY(!d.MSComm1.PortOpen());
    }

    // Two independent choices give four rows: which toggle is worked, and whether its first click
    // comes from the mouse or from its access key.
    void togglesAlternate_data() {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("byAccessKey");
        QTest::newRow("Check1 by mouse") << false << false;
        QTest::newRow("Check2 by mouse") << true << false;
        QTest::newRow("Check1 by Alt+H") << false << true;
        QTest::newRow("Check2 by Alt+S") << true << true;
    }
    // Clicks one toggle four times and checks after each click that value, caption, mode field
    // and, for the receive side, the port's input mode agree. Afterwards it checks that the access
    // key is gone from the clicked toggle and still works on the other.
    void togglesAlternate() {
        QFETCH(bool, receive);
        QFETCH(bool, byAccessKey);
        demo &d = startedMainWindow();
        // Key presses reach shortcuts only in an active window, so the test must not type before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        ToggleButton &toggle = receive ? d.Check2 : d.Check1;
        ToggleButton &other = receive ? d.Check1 : d.Check2;
        const QString otherCaption = other.Caption();
        auto *button = qobject_cast<QToolButton *>(toggle.widget());
        // Brings both fields to the toggle's own scale, 0 for characters and 1 for hex. recvmode
        // has to be turned round for that: true gives 0, false gives 1.
        auto mode = [&] { return receive ? (d.vars.recvmode ? 0 : 1) : int(d.vars.sendmode); };

        if (byAccessKey) {
            QTest::keyClick(d.Text2.widget(), receive ? Qt::Key_S : Qt::Key_H, Qt::AltModifier);
            // Qt answers a button's shortcut with an animated click that releases a moment later,
            // so the value has to be awaited. The mouse click below takes effect at once.
            QTRY_COMPARE(toggle.Value(), 1);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        for (int click = 1; click <= 4; ++click) {
            // The first click was made above, by key or by mouse; only clicks 2 to 4 are made
            // here.
            if (click > 1)
                QTest::mouseClick(button, Qt::LeftButton);
            // Clicks 1, 2, 3, 4 give 1, 0, 1, 0, so the loop leaves the toggle back at the
            // character format, which the checks after it rely on.
            const int value = click % 2;
            QCOMPARE(toggle.Value(), value);
            QCOMPARE(button->isChecked(), value == 1);
            QCOMPARE(toggle.Caption(),
                     value ? QStringLiteral("HEX格式") : QStringLiteral("字符格式"));
            QCOMPARE(mode(), value);
            if (receive)
                QCOMPARE(d.MSComm1.InputMode(),
                         value ? MSComm::comInputModeBinary : MSComm::comInputModeText);
        }
        // The set captions carry no access key: after its first click the toggle's letter no
        // longer toggles it, and is not typed into the box that has the focus either. The other
        // toggle, never clicked, still answers its own (its press comes after this one's would).
        QCOMPARE(other.Caption(), otherCaption);
        QCOMPARE(other.Value(), 0);
        // Qt takes a button's shortcut from the ampersand in its text, so setting a caption
        // without one clears it.
        QVERIFY(button->shortcut().isEmpty());
        QTest::keyClick(d.Text2.widget(), receive ? Qt::Key_S : Qt::Key_H, Qt::AltModifier);
        QTest::keyClick(d.Text2.widget(), receive ? Qt::Key_H : Qt::Key_S, Qt::AltModifier);
        // Once the second key has worked, the first has had its chance too; only then does a
        // toggle still at 0 prove that its letter was ignored.
        QTRY_COMPARE(other.Value(), 1);
        QCOMPARE(other.Caption(), QStringLiteral("HEX格式"));
        QCOMPARE(toggle.Value(), 0);
        QCOMPARE(toggle.Caption(), QStringLiteral("字符格式"));
        QCOMPARE(mode(), 0);
        QCOMPARE(d.Text2.Text(), QString());
        QVERIFY(!d.MSComm1.PortOpen());
    }

    // The receive format may be chosen while the port is closed. Setting the value from code has
    // to run the same handling as a click, and opencomport() must not put the input mode back to
    // text.
    void receiveToggleBeforeOpeningSetsInputMode() {
        demo &d = startedMainWindow();
        QCOMPARE(d.MSComm1.InputMode(), MSComm::comInputModeText);
        d.Check2.setValue(1);
        QCOMPARE(d.MSComm1.InputMode(), MSComm::comInputModeBinary);
        QVERIFY(!d.vars.recvmode);
        // The opening keeps what the toggle says.
        Pty pty;
        QVERIFY(pty.isValid());
        // Port number 2 now leads to the pseudo-terminal, so this has to come before opencomport()
        // is asked for "2".
        PortRegistry::instance().map(2, pty.slavePath());
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(d.MSComm1.InputMode(), MSComm::comInputModeBinary);
    }

    // A staging file that cannot be written is said once, not at every send, until a send
    // stages its bytes again; the bytes go out every time.
    void stagingFailureIsSaidOnce() {
        WorkingFolder folder;
        QVERIFY(folder.isValid());
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        // Drops the box that reports the opening, so the counts below start from zero.
        boxes.clear();
        d.Text2.setText(QString(20000, u'x'));
        // The limit lasts for one call. 20000 bytes do not fit under 8192, so staging fails inside
        // it, while the plain Command3_Click() further down has to find the limit lifted and stage
        // successfully.
        auto sendWithFullDisk = [&] {
            FileSizeLimit limit(8192);
            QVERIFY(limit.isSet());
            d.Command3_Click();
        };
        sendWithFullDisk();
        sendWithFullDisk();
        // Two failed sends, one box. The successful send that follows adds none but arms the
        // message again, so the fourth send, failing once more, brings the count to two.
        QCOMPARE(boxes.shown().size(), 1);
        QVERIFY(boxes.shown()[0].text.startsWith(QStringLiteral("暂存文件“fil_tx.txt”无法写入")));
        d.Command3_Click();
        QCOMPARE(boxes.shown().size(), 1);
        sendWithFullDisk();
        QCOMPARE(boxes.shown().size(), 2);
        // All four sends reached the device, the three with a failed staging file included: 4 ×
        // 20000 = 80000 bytes.
        QCOMPARE(port.written(), QByteArray(qsizetype{4} * 20000, 'x'));
    }

    // The user's switch of the receive format ends the character stream: a character's first
    // byte shows as its group in the hex form, and a later byte does not complete it.
    void receiveFormatSwitchEndsCharacters() {
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        // 41 is a whole character and shows as A. c4 is the first byte of a two-byte GBK
        // character, so it is held back and the area shows only A for now.
        port.arrive(QByteArray::fromHex("41c4"), false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("A"));
        QTest::mouseClick(d.Check2.widget(), Qt::LeftButton);
        QCOMPARE(d.Check2.Value(), 1);
        // The switch itself brings out the held byte, with no new data arriving: "A" becomes
        // "AC4:".
        QCOMPARE(d.Text1.Text(), QStringLiteral("AC4:"));
        // c4 e3 would have been one Chinese character. After the switch e3 must stand alone as
        // "E3:", followed by "41:" for a byte that would otherwise show as A.
        port.arrive(QByteArray::fromHex("e341"), false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("AC4:E3:41:"));
        QTest::mouseClick(d.Check2.widget(), Qt::LeftButton);
        QCOMPARE(d.Check2.Value(), 0);
        port.arrive(QByteArray::fromHex("425a"), false);
        QTRY_COMPARE(d.Text1.Text(), QStringLiteral("AC4:E3:41:BZ"));
        // Only the message about the opening was shown; switching formats raises no box.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该串口已经成功打开！")});
    }

    // While a status box waits, what comes beyond the receive buffer's size is dropped; a box
    // after the status box says how much, once, and the area shows the end of what was kept.
    void overrunToldOnceAfterTheBox() {
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes(20);
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        const QByteArray chunk(1 << 20, 'x');
        constexpr qsizetype kChunks = 5;
        // Floods the port while the status box is up, which is when received bytes pile up unread.
        // The test on the text matters because the later box about the loss is shown too, and must
        // not start a second flood.
        boxes.setWhileShown([&](const MessageBoxes::Shown &box) {
            if (box.text != QStringLiteral("频率设置完成！"))
                return;
            for (qsizetype i = 0; i < kChunks; ++i)
                port.arrive(chunk, false);
            port.arrive("end", false); // dropped too
        });
        // A reply whose handling raises the status box; DSR falls after its bytes. The flood
        // starts from that box, not from this function.
        port.arrive(QByteArray::fromHex("d7fa"), true);
        port.setDsr(false);
        QVERIFY(boxes.waitFor(3));
        // All that came during the box, less what the buffer holds. With a capacity of 4 MiB that
        // is 5 × 1048576 + 3 − 4194304 = 1048579. The sum assumes that the two reply bytes had
        // left the buffer before the flood.
        const quint64 dropped = kChunks * chunk.size() + 3 - ReceiveBuffer::kCapacity;
        // mid(1) skips the box about the opening. The two that remain must come in this order, the
        // loss after the status.
        QCOMPARE(boxes.texts().mid(1),
                 (QStringList{QStringLiteral("频率设置完成！"),
                              QStringLiteral("接收缓冲区已满（4 MB），其后收到的 %1 个字节已丢弃。")
                                  .arg(dropped)}));
        QVERIFY(!boxes.shown()[2].exclamation);
        QCOMPARE(d.MSComm1.droppedBytes(), dropped);
        QTRY_VERIFY(
            d.statusLabel.text().contains(QStringLiteral(" · 丢弃 ") + groupedcount(dropped)));
        // The kept megabytes are still being read when the boxes are done; the text is final only
        // once the buffer is empty.
        QTRY_COMPARE(d.MSComm1.InBufferCount(), int16_t(0));
        // One byte a read, each read cut by the rule.
        int length = 0;
        // Replays the area's cutting rule to find the expected length. With kCutAt 10 and kKeep 4,
        // for example, the length would run 1 to 9, fall to 4 on the next byte, climb to 9 and
        // fall again. It depends on one byte being added per read, since larger steps would cut at
        // other points.
        for (qsizetype i = 0; i < ReceiveBuffer::kCapacity; ++i)
            length = length + 1 >= receivearea::kCutAt ? receivearea::kKeep : length + 1;
        QCOMPARE(d.Text1.Text(), QString(length, u'x'));
        // Nothing more is dropped, nothing more is told.
        port.arrive("ok", false);
        QTRY_COMPARE(d.Text1.Text().right(3), QStringLiteral("xok"));
        // The absence of a box cannot be awaited, so a late one is given time to appear before the
        // count.
        QTest::qWait(50);
        QCOMPARE(boxes.shown().size(), 3);
    }

    // Keys that insert, delete, paste, cut or undo, one per row, each tried on a fresh window.
    void receiveAreaTakesNoTyping_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("letter") << int(Qt::Key_Q) << 0;
        QTest::newRow("digit") << int(Qt::Key_1) << 0;
        QTest::newRow("space") << int(Qt::Key_Space) << 0;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
    }
    void receiveAreaTakesNoTyping() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        demo &d = startedMainWindow();
        const QString shown = QStringLiteral("收到的数据\r\nAB");
        d.Text1.setText(shown);
        // The caret stands inside the text, so Backspace and Delete would each have a character to
        // remove if the area let them. The clipboard is filled next for the same reason, to give
        // the two paste keys something to insert.
        d.Text1.setSelStart(3);
        QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QWidget *w = d.Text1.widget();
        w->setFocus();
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Text from an input method arrives as an event of its own and not as key presses, so it
        // is tried separately from the row's key.
        QInputMethodEvent im;
        im.setCommitString(QStringLiteral("中"));
        QApplication::sendEvent(QApplication::focusWidget(), &im);
        QCOMPARE(d.Text1.Text(), shown);
        // Text() gives line breaks as CR LF, the widget itself as a single LF. Both are compared,
        // so that a change in either would show.
        QCOMPARE(qobject_cast<TextView *>(w)->text(), QStringLiteral("收到的数据\nAB"));

        // Selecting and copying change nothing and work.
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        // The selection length counts CR LF as two characters: 5 + 2 + 2 = 9 here, though the
        // widget's own text has 8.
        QCOMPARE(d.Text1.SelLength(), shown.size());
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        QString copied = QGuiApplication::clipboard()->text();
        // The clipboard may carry either kind of line break, so the copy is reduced to LF before
        // it is compared.
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(copied, QStringLiteral("收到的数据\nAB"));
        QCOMPARE(d.Text1.Text(), shown);
    }

    void sendAreaTakesTyping() {
        demo &d = startedMainWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QWidget *w = d.Text2.widget();
        w->setFocus();
        QTest::keyClicks(w, QStringLiteral("ab"));
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_C);
        // Return is typed as one key but read back as CR LF.
        QCOMPARE(d.Text2.Text(), QStringLiteral("ab\r\nc"));
    }

    void layout_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<double>("points"); // 0: the window's default font
        QTest::newRow("Label1") << QStringLiteral("Label1") << QRect(360, 240, 3735, 375) << 12.0;
        QTest::newRow("Text1") << QStringLiteral("Text1") << QRect(390, 840, 3585, 3855) << 10.5;
        QTest::newRow("Label2") << QStringLiteral("Label2") << QRect(6000, 240, 3735, 375) << 12.0;
        QTest::newRow("Text2") << QStringLiteral("Text2") << QRect(6000, 840, 3585, 3855) << 10.5;
        QTest::newRow("Label3") << QStringLiteral("Label3") << QRect(4320, 960, 1455, 255) << 0.0;
        QTest::newRow("Check1") << QStringLiteral("Check1") << QRect(4290, 1320, 1455, 735) << 10.5;
        QTest::newRow("Label4") << QStringLiteral("Label4") << QRect(4320, 2880, 1455, 255) << 0.0;
        QTest::newRow("Check2") << QStringLiteral("Check2") << QRect(4290, 3240, 1455, 735) << 10.5;
        QTest::newRow("Command1") << QStringLiteral("Command1") << QRect(1080, 5160, 1815, 855)
                                  << 10.5;
        QTest::newRow("Command4") << QStringLiteral("Command4") << QRect(3165, 5160, 1815, 855)
                                  << 10.5;
        QTest::newRow("Command2") << QStringLiteral("Command2") << QRect(5235, 5160, 1815, 855)
                                  << 10.5;
        QTest::newRow("Command3") << QStringLiteral("Command3") << QRect(7320, 5160, 1815, 855)
                                  << 10.5;
    }
    void layout() {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        QFETCH(double, points);
        demo &d = startedMainWindow();
        // Maps row names to live controls. at() throws for a name that is not in the map, so a new
        // row in layout_data() needs an entry here as well.
        const std::map<QString, QWidget *> widgets{
            {"Label1", d.Label1.widget()},     {"Text1", d.Text1.widget()},
            {"Label2", d.Label2.widget()},     {"Text2", d.Text2.widget()},
            {"Label3", d.Label3.widget()},     {"Check1", d.Check1.widget()},
            {"Label4", d.Label4.widget()},     {"Check2", d.Check2.widget()},
            {"Command1", d.Command1.widget()}, {"Command4", d.Command4.widget()},
            {"Command2", d.Command2.widget()}, {"Command3", d.Command3.widget()}};
        QWidget *w = widgets.at(control);
        // Sizes are written in twips, 1440 to the inch, and converted by the helper. At 15 twips
        // to the pixel the client area would be 671 by 448.
        QCOMPARE(d.window()->size(), QSize(formtesting::px(10065), formtesting::px(6720)));
        QCOMPARE(w->geometry(),
                 formtesting::pxRect(twips.x(), twips.y(), twips.width(), twips.height()));
        if (points > 0)
            QCOMPARE(w->font().pointSizeF(), points);
        else
            QCOMPARE(w->font(), d.window()->font());
        // Only labels are checked for centring; for the other controls the cast gives null.
        if (auto *label = qobject_cast<QLabel *>(w))
            QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }

    // The status line lives in the margin below the buttons, clear of every control, takes no
    // focus, and waits without a timer while nothing happens.
    void statusLineSitsInTheBottomMargin() {
        demo &d = startedMainWindow();
        QWidget *line = d.statusLabel.widget();
        QVERIFY(line->isVisible());
        const QRect client(0, 0, formtesting::px(10065), formtesting::px(6720));
        QVERIFY(client.contains(line->geometry()));
        // QRect::bottom() is the last row inside the rectangle, so equality would still share one
        // row with the button; the loop below rules out any overlap.
        QVERIFY(line->geometry().top() >= d.Command1.widget()->geometry().bottom());
        for (const Control *control : std::initializer_list<const Control *>{
                 &d.Label1, &d.Text1, &d.Label2, &d.Text2, &d.Label3, &d.Check1, &d.Label4,
                 &d.Check2, &d.Command1, &d.Command4, &d.Command2, &d.Command3})
            QVERIFY(!control->widget()->geometry().intersects(line->geometry()));
        QCOMPARE(line->focusPolicy(), Qt::NoFocus);
        QCOMPARE(d.statusLabel.shownText(), QStringLiteral("未打开 · 收 0 · 发 0 · 应答 0"));
        // Start-up may leave the line pacing its updates for a moment, so the idle state is
        // awaited.
        QTRY_VERIFY(!d.statusLine.pacing());
    }

    // A line too long for the window's width gives up the middle of its device first: the
    // counts, the progress and the state stay whole; the whole line is the tooltip and the
    // accessible description.
    void statusLineShortensTheDeviceFirst_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("after");
        QTest::newRow("pty under a long path, sending, capturing")
            << QStringLiteral("/tmp/radiodemo-pty-abcdef/pts")
            << QStringLiteral(" · 921600,n,8,1 · DTR ○ DSR ○ · 收 0 · 发 2 097 152 · "
                              "应答 0 · 发送 50% · 剩余 22 s · 保存原始数据中");
        QTest::newRow("MQTT channel")
            << QStringLiteral("sim:lab1@broker.example.net:1883?user=ana&passwordfile=/home/"
                              "ana/.config/radiodemo/broker-password&tls=1&cafile=/etc/ssl/ca.pem")
            << QStringLiteral(" · 1200,n,8,1 · DTR ● DSR ○ · 收 1 234 · 发 5 678 · 应答 9");
        QTest::newRow("short, whole") << QStringLiteral("/dev/ttyUSB0")
                                      << QStringLiteral(" · 1200,n,8,1 · DTR ● DSR ○ · 收 0 · "
                                                        "发 0 · 应答 0");
    }
    // Writes each row's line straight into the label and compares the text shown with the full
    // one.
    void statusLineShortensTheDeviceFirst() {
        QFETCH(QString, device);
        QFETCH(QString, after);
        demo &d = startedMainWindow();
        const QString full = QStringLiteral("COM2 → ") + device + after;
        d.statusLabel.setText(full);
        const QString shown = d.statusLabel.shownText();
        auto *line = qobject_cast<QLabel *>(d.statusLabel.widget());
        QVERIFY(line);
        QVERIFY2(line->fontMetrics().horizontalAdvance(shown) <= line->width(), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("COM2 → ")), qPrintable(shown));
        QVERIFY2(shown.endsWith(after), qPrintable(shown));
        // Whether the line fits depends on the font of the machine, so it is measured and not
        // taken from the row. The text must be whole exactly when it fits, and carry an ellipsis
        // otherwise.
        const bool fits = line->fontMetrics().horizontalAdvance(full) <= line->width();
        QCOMPARE(shown == full, fits);
        if (!fits)
            QVERIFY2(shown.contains(QStringLiteral("…")), qPrintable(shown));
        QCOMPARE(line->toolTip(), full);
        QCOMPARE(line->accessibleDescription(), full);
        // The label was written directly, past statusLine; this puts the line's real text back.
        d.statusLabel.setText(d.statusLine.text());
    }

    // The status line counts as received the payload the receive area took, and as replies the
    // frames the parser ended, whether a reply's payload ended it or the flush of an unknown
    // code did; a reply's bytes are no payload.
    void statusLineCounts_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<quint64>("replies");
        QTest::newRow("payload 414243") << QByteArray("ABC") << QByteArray() << quint64(0);
        QTest::newRow("reply d7f41234")
            << QByteArray() << QByteArray::fromHex("d7f41234") << quint64(1);
        QTest::newRow("flushed d7ee99")
            << QByteArray() << QByteArray::fromHex("d7ee99") << quint64(1);
        // Two characters of payload, then two replies in one arrival: d7e35678 ends with its
        // payload, while d7ee has nothing after it and is ended by the flush.
        QTest::newRow("payload 4142, replies d7e35678 d7ee")
            << QByteArray("AB") << QByteArray::fromHex("d7e35678d7ee") << quint64(2);
    }
    void statusLineCounts() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, reply);
        QFETCH(quint64, replies);
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        if (!payload.isEmpty()) {
            port.arrive(payload, false);
            QTRY_COMPARE(d.Text1.Text(), QString::fromLatin1(payload));
        }
        if (!reply.isEmpty()) {
            // Reply bytes arrive with the flag true and DSR falls after them; payload arrives with
            // it false. The payload is awaited in Text1 first, so the two kinds do not mix.
            port.arrive(reply, true);
            port.setDsr(false);
        }
        QTRY_COMPARE(d.statusLine.facts().replies, replies);
        // In a row without replies the wait above passes at once. Waiting until Timer2 is off and
        // the buffer empty makes sure that nothing still pending can change the counts compared
        // below.
        QTRY_VERIFY(!d.Timer2.Enabled());
        QTRY_COMPARE(d.MSComm1.InBufferCount(), int16_t(0));
        QCOMPARE(d.statusLine.facts().received, quint64(payload.size()));
        QCOMPARE(d.statusLine.facts().replies, replies);
        QCOMPARE(d.Text1.Text(), QString::fromLatin1(payload));
    }

    void tabOrder() {
        demo &d = startedMainWindow();
        // Tab skips disabled widgets, and these three start disabled; without this they would be
        // missing from the chain.
        d.Command2.setEnabled(true);
        d.Command3.setEnabled(true);
        d.Command4.setEnabled(true);
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QCOMPARE(QApplication::focusWidget(), d.Text1.widget());
        // Focus starts in Text1, so the list begins with its successor and ends with Text1,
        // closing the circle after eight presses.
        const QList<QWidget *> order{d.Text2.widget(),    d.Command1.widget(), d.Command2.widget(),
                                     d.Command3.widget(), d.Check1.widget(),   d.Check2.widget(),
                                     d.Command4.widget(), d.Text1.widget()};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Both text boxes were tabbed through, so empty texts show that Tab moved the focus and
        // was not typed.
        QCOMPARE(d.Text1.Text(), QString());
        QCOMPARE(d.Text2.Text(), QString());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_demo.moc"
