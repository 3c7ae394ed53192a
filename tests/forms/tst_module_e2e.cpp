/*
 * Drives the real windows against a SimulatedModule mapped to port 2, so that a test follows a
 * frame from a click or typed hex through the port and back into the windows. The forms are
 * singletons shared by the tests, so init() resets them, opens the port and lets the start-up
 * exchange finish. A test then starts with no recorded boxes, replystate 0 and the echo "D7:FD:"
 * in the command window. Module windows are modal, so their checks run in a body handed to
 * whileModal(). Replies arrive through the event loop, which is why they are awaited with QTRY_
 * macros.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/formtesting.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/testports.h"

#include <QLineEdit>
#include <QtTest>
#include <memory>

using formtesting::shownText;
using formtesting::whileModal;

// The tool against the simulated module, through the real windows.
class TestModuleE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<MessageBoxes> boxes;

    // Callers wrap the result in QVERIFY: a failing check inside body returns only from that
    // lambda, not from the test.
    static bool showMulesets(const std::function<void()> &body) {
        return whileModal(
            mulesets::instance(), [] { demo::instance().Command4_Click(); }, body);
    }
    static bool showCommand(const std::function<void()> &body) {
        return whileModal(
            command::instance(), [] { demo::instance().Command2_Click(); }, body);
    }
    // Types the hex entry as the user would and presses Enter.
    static void typeCommand(const QString &keys) {
        command &w = command::instance();
        // Emptied first, since keyClicks() adds to what the entry already holds.
        w.Text1.setText(QString());
        QTest::keyClicks(w.Text1.widget(), keys);
        QTest::keyClick(w.Text1.widget(), Qt::Key_Return);
    }

private slots:
    void init() {
        // Runs before the port is set up, because the singletons would otherwise carry windows and
        // variables over from the previous test.
        resetTool();
        // The factory builds a new module on every call, so it hands out no module with a
        // frequency set earlier.
        PortRegistry::instance().registerKind(QStringLiteral("sim"),
                                              [] { return std::make_unique<SimulatedModule>(); });
        PortRegistry::instance().map(2, QStringLiteral("sim"));
        boxes = std::make_unique<MessageBoxes>();
        demo &main = demo::instance();
        // The module reports that it has started, with DSR asserted.
        openOnStartedModule(main, *boxes);
        // A failed check in the helper returns only from the helper; without this test the
        // indexing below could run past the end of the list.
        if (QTest::currentTestFailed())
            return;
        // Needs two boxes by now: the first without an exclamation mark, the second with one.
        QVERIFY(!boxes->shown()[0].exclamation);
        QVERIFY(boxes->shown()[1].exclamation);
        QCOMPARE(boxes->shown()[1].title, QStringLiteral("提示"));
        // Waits until the start-up report is fully handled, so that its bytes cannot mix with the
        // reply to a test's first command.
        QTRY_COMPARE(main.vars.replystate, int16_t(0));
        // The echo reaches the command window although that window is not visible.
        // payloadComesBack() relies on this text still being there.
        QTRY_COMPARE(command::instance().Text2.Text(), QStringLiteral("D7:FD:"));
        QVERIFY(!command::instance().isVisible());
        QVERIFY(!mulesets::instance().isLoaded());
        // Drops the start-up boxes, so that shown()[0] and isEmpty() in the tests speak of the
        // test's own boxes.
        boxes->clear();
    }

    void cleanup() {
        // The reset comes first, while the box recorder still exists.
        resetTool();
        boxes.reset();
    }

    // The echo is the whole reply as hex pairs, each followed by a colon, while the value is the
    // payload as its field shows it. For D7EC the bytes 53 49 4D 2D 31 2E 30 30 are the characters
    // "SIM-1.00"; for D7EF the bytes 43 30 00 become the digits 433000.
    void queryFillsFieldAndEchoes_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("echo");
        QTest::newRow("D7EF") << 1 << QStringLiteral("433000,433000")
                              << QStringLiteral("D7:EF:43:30:00:43:30:00:");
        QTest::newRow("D7F4") << 2 << QStringLiteral("1234") << QStringLiteral("D7:F4:12:34:");
        QTest::newRow("D7E3") << 3 << QStringLiteral("5678") << QStringLiteral("D7:E3:56:78:");
        QTest::newRow("D7EC") << 4 << QStringLiteral("SIM-1.00")
                              << QStringLiteral("D7:EC:53:49:4D:2D:31:2E:30:30:");
    }

    void queryFillsFieldAndEchoes() {
        QFETCH(int, number);
        QFETCH(QString, value);
        QFETCH(QString, echo);
        mulesets &w = mulesets::instance();
        // Both arrays follow the row's number, which counts from 1, hence the number - 1 below.
        CommandButton *buttons[] = {&w.Command1, &w.Command2, &w.Command3, &w.Command4};
        TextBox *fields[] = {&w.Text1, &w.Text2, &w.Text3, &w.Text4};
        QVERIFY(showMulesets([&] {
            QTest::mouseClick(buttons[number - 1]->widget(), Qt::LeftButton);
            QTRY_COMPARE(shownText(*fields[number - 1]), value);
            // A reply may fill its own field only; the other three must keep their asterisks.
            for (TextBox *other : fields)
                if (other != fields[number - 1])
                    QCOMPARE(shownText(*other), QStringLiteral("******"));
        }));
        // Read once from the control before the command window is shown and once from its widget
        // while it is, so showing the window must not clear the echo.
        QCOMPARE(command::instance().Text2.Text(), echo);
        QVERIFY(showCommand([&] { QCOMPARE(shownText(command::instance().Text2), echo); }));
        QVERIFY(boxes->shown().isEmpty());
    }

    // A frame typed in the command window fills the parameter window's field while it is closed.
    void typedFrameFillsClosedParameterWindow() {
        QVERIFY(showCommand([&] {
            typeCommand(QStringLiteral("d7f4"));
            // The entry rewrites the keys as upper-case pairs with colons: "d7f4" becomes
            // "D7:F4:".
            QCOMPARE(command::instance().Text1.Text(), QStringLiteral("D7:F4:"));
            QTRY_COMPARE(shownText(command::instance().Text2), QStringLiteral("D7:F4:12:34:"));
        }));
        // The reply alone has loaded the parameter window, without showing it.
        QVERIFY(mulesets::instance().isLoaded());
        QVERIFY(!mulesets::instance().isVisible());
        QVERIFY(showMulesets(
            [&] { QCOMPARE(shownText(mulesets::instance().Text2), QStringLiteral("1234")); }));
    }

    // The keys are D7F1 and two frequencies of six digits, and the pair decides which report comes
    // back: 435025 twice gives FA, 500000 with 433000 gives FF, and 433010 with 433000 gives F7.
    void statusReportShowsItsBox_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("echo");
        QTest::newRow("D7F1435025435025")
            << QStringLiteral("d7f1435025435025") << QStringLiteral("频率设置完成！")
            << QStringLiteral("D7:FA:");
        QTest::newRow("D7F1500000433000")
            << QStringLiteral("d7f1500000433000") << QStringLiteral("设置频率超出范围！")
            << QStringLiteral("D7:FF:");
        QTest::newRow("D7F1433010433000")
            << QStringLiteral("d7f1433010433000") << QStringLiteral("锁相环无法锁定！")
            << QStringLiteral("D7:F7:");
    }

    void statusReportShowsItsBox() {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, echo);
        QVERIFY(showCommand([&] {
            typeCommand(keys);
            // Must come before shown()[0] is read, as the report arrives some time after Enter.
            QVERIFY(boxes->waitFor(1));
            QCOMPARE(boxes->shown()[0].text, text);
            QCOMPARE(boxes->shown()[0].title, QStringLiteral("提示"));
            QVERIFY(boxes->shown()[0].exclamation);
            QCOMPARE(boxes->shown()[0].buttons, QStringList{QStringLiteral("确定")});
            QTRY_COMPARE(shownText(command::instance().Text2), echo);
        }));
    }

    // Enter pressed twice: the second report comes while the first box waits, and DSR has long
    // fallen when the user dismisses it. It is still a report: its box and its echo, nothing in
    // the receive area.
    void reportUnderAnOpenBox() {
        // Delays the answer to each box, so that the first is still open when the second report
        // comes in.
        boxes->setAnswerAfter(300);
        QVERIFY(showCommand([&] {
            command &w = command::instance();
            w.Text1.setText(QString());
            QTest::keyClicks(w.Text1.widget(), QStringLiteral("d7f1433025433025"));
            QTest::keyClick(w.Text1.widget(), Qt::Key_Return);
            // The entry still holds the frame, so this Enter sends the same eight bytes again.
            QTest::keyClick(w.Text1.widget(), Qt::Key_Return);
            QVERIFY(boxes->waitFor(2));
            QCOMPARE(boxes->texts(), QStringList(2, QStringLiteral("频率设置完成！")));
            QTRY_COMPARE(shownText(w.Text2), QStringLiteral("D7:FA:"));
            // Nothing of the second report may stay unread in the port's buffer, where it would be
            // taken for the start of a later reply.
            QTRY_COMPARE(demo::instance().MSComm1.InBufferCount(), int16_t(0));
        }));
        // The main window's receive area stays empty; report bytes handled as payload would show
        // up here.
        QCOMPARE(demo::instance().Text1.Text(), QString());
        QCOMPARE(boxes->shown().size(), 2);
    }

    // The set frequency is what the next frequency query reads.
    void setFrequencyThenQuery() {
        QVERIFY(showCommand([&] {
            // Two different frequencies, so that a reply with the pair swapped or one value
            // doubled would fail the check below.
            typeCommand(QStringLiteral("d7f1435025435050"));
            QVERIFY(boxes->waitFor(1));
            QTRY_COMPARE(shownText(command::instance().Text2), QStringLiteral("D7:FA:"));
        }));
        QVERIFY(showMulesets([&] {
            mulesets::instance().Command1.press();
            QTRY_COMPARE(shownText(mulesets::instance().Text1), QStringLiteral("435025,435050"));
        }));
    }

    // The module's reply to an unknown command has a code the tool does not know: its code shows
    // at once, the byte after it with the flush 50 ms later.
    void unknownCommandShowsAfterFlush() {
        QVERIFY(showCommand([&] {
            QStringList seen;
            auto *area = qobject_cast<QLineEdit *>(command::instance().Text2.widget());
            QVERIFY(area);
            // Records each text the area passes through, since the final text alone could not tell
            // one update from two.
            QObject::connect(area, &QLineEdit::textChanged, area,
                             [&seen](const QString &text) { seen << text; });
            typeCommand(QStringLiteral("d75a"));
            QTRY_COMPARE(shownText(command::instance().Text2), QStringLiteral("D7:15:5A:"));
            // Exactly two changes: the two code bytes first, then the same text with 5A added by
            // the flush.
            QCOMPARE(seen, (QStringList{QStringLiteral("D7:15:"), QStringLiteral("D7:15:5A:")}));
            // The tool must be ready for the next frame again: replystate back at 0, and
            // RThreshold at 1 so that a single byte raises the receive event.
            QTRY_COMPARE(demo::instance().vars.replystate, int16_t(0));
            QCOMPARE(demo::instance().MSComm1.RThreshold(), int16_t(1));
        }));
        QVERIFY(boxes->shown().isEmpty());
    }

    void payloadComesBack_data() {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("characters")
            << false << QStringLiteral("hello 中文") << QStringLiteral("hello 中文");
        // The payload contains D7:EF on purpose: sent as a command, these two bytes would be the
        // frequency query.
        QTest::newRow("hex D7EF") << true << QStringLiteral("41:42:D7:EF:")
                                  << QStringLiteral("41:42:D7:EF:");
    }

    // Payload goes with DTR low, so the module passes it on instead of taking it as a command,
    // and it comes back with DSR low into the receive area.
    void payloadComesBack() {
        QFETCH(bool, hex);
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        demo &main = demo::instance();
        // The hex row needs both boxes, so that the text goes out as bytes and comes back as hex
        // pairs.
        if (hex) {
            main.Check1.setValue(1);
            main.Check2.setValue(1);
        }
        main.Text2.setText(sent);
        main.Command3_Click();
        QTRY_COMPARE(main.Text1.Text(), shown);
        // DTR is high again after sending; left low, the next command frame would be passed on as
        // payload.
        QVERIFY(main.MSComm1.DTREnable());
        // No part of the payload was taken for a reply: the parameter window is not loaded, and
        // the command window still shows the start-up echo.
        QVERIFY(!mulesets::instance().isLoaded());
        QCOMPARE(command::instance().Text2.Text(), QStringLiteral("D7:FD:"));
        QVERIFY(boxes->shown().isEmpty());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestModuleE2e)
#include "tst_module_e2e.moc"
