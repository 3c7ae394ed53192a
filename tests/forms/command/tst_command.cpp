/*
 * Drives the command window through real key, mouse, clipboard and drop events and checks which
 * bytes reach the port, what the two text areas show and which messages come up. The window is
 * modal, so most tests hand their steps to showCommand as a lambda that runs while the window is
 * up, then check port and boxes afterwards. Two tests work on the main form's send area instead,
 * since its hex form is expected to read text by the same rules. A reply travels the other way:
 * port->arrive feeds bytes in, and the test waits until the reply area shows them.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "forms/portnotopen.h"
#include "support/formtesting.h"
#include "support/msgboxes.h"
#include "support/openporttest.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Passed through the test data as an int, so the enum needs no metatype registration; the test
// casts it back.
enum class Arrival { Menu, CtrlV, ShiftInsert, Drop };

// Brings `text` into the focused multi-line box `w` the way the user would by `how`.
void bringIn(QWidget *w, const QString &text, Arrival how) {
    // QVERIFY returns from the function it stands in. A failure here marks the test as failed but
    // leaves only bringIn, and the caller goes on with its next line.
    auto *edit = qobject_cast<QPlainTextEdit *>(w);
    QVERIFY(edit);
    QGuiApplication::clipboard()->setText(text);
    switch (how) {
    case Arrival::Menu: {
        // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
        // Whether the paste action is enabled is settled when the menu is built, so the clipboard
        // must be filled before this. The action is looked up by object name, which doesn't change
        // with the language of its label.
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste && paste->isEnabled());
        paste->trigger();
        break;
    }
    case Arrival::CtrlV:
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        break;
    case Arrival::ShiftInsert:
        QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Arrival::Drop: {
        // sendEvent delivers at once, so the data can live on the stack. The events go to the
        // viewport because a scroll area takes its drops there, and the enter event comes first,
        // as in a real drag.
        QMimeData data;
        data.setText(text);
        const QPointF at(5, 5);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        break;
    }
    }
}

} // namespace

using formtesting::pxRect;
using formtesting::shownText;
using formtesting::whileModal;

// port and boxes come from the base class: port records what is written and plays the device's
// part, boxes collects the messages shown.
class TestCommand : public OpenPortTest {
    Q_OBJECT

    bool showCommand(const std::function<void()> &body) {
        // Goes through the main form's own click handler, so whatever that handler does before
        // showing the window is tested as well. The bodies don't close the window themselves. The
        // result has to be checked by the caller.
        return whileModal(
            command::instance(), [] { demo::instance().Command2_Click(); }, body);
    }

private slots:
    void layout() {
        command &w = command::instance();
        // A QCOMPARE or QVERIFY that fails inside the body ends only the body; the lines after
        // showCommand still run.
        QVERIFY(showCommand([&] {
            QCOMPARE(w.window()->windowTitle(), QStringLiteral("命令操作"));
            // Only the size is compared for the window, as its position is up to the desktop.
            QCOMPARE(w.window()->size(), pxRect(0, 0, 6675, 4335).size());
            QCOMPARE(w.Label1.widget()->geometry(), pxRect(150, 180, 2865, 285));
            QCOMPARE(w.Text2.widget()->geometry(), pxRect(150, 510, 2925, 2715));
            QCOMPARE(w.Label2.widget()->geometry(), pxRect(3630, 180, 2865, 285));
            QCOMPARE(w.Text1.widget()->geometry(), pxRect(3570, 510, 2925, 2715));
            QCOMPARE(w.Command1.widget()->geometry(), pxRect(2340, 3570, 1815, 495));
            QCOMPARE(w.Label1.Caption(), QStringLiteral("命令接收区"));
            QCOMPARE(w.Label2.Caption(), QStringLiteral("命令发送区"));
            QCOMPARE(w.Command1.Caption(), QStringLiteral("发送命令"));
            for (const Label *label : {&w.Label1, &w.Label2})
                QVERIFY(static_cast<QLabel *>(label->widget())->alignment() & Qt::AlignHCenter);
            QVERIFY(qobject_cast<QPlainTextEdit *>(w.Text1.widget()));
            QVERIFY(qobject_cast<QLineEdit *>(w.Text2.widget()));
            QCOMPARE(shownText(w.Text1), QString());
            QCOMPARE(shownText(w.Text2), QString());
            for (const Control *control : std::initializer_list<const Control *>{
                     &w.Label1, &w.Text2, &w.Label2, &w.Text1, &w.Command1}) {
                const QFont font = control->widget()->font();
                QVERIFY(font.families().contains(QStringLiteral("宋体")));
                QCOMPARE(font.pointSizeF(), 10.5);
            }
            // Listed in a different order from the expected one, so the result can't simply mirror
            // the input. The labels drop out because Tab doesn't stop at them.
            const QList<const Control *> all{&w.Label1, &w.Text2, &w.Label2, &w.Text1, &w.Command1};
            QCOMPARE(formtesting::tabOrder(all, w.Text1),
                     (QList<const Control *>{&w.Text1, &w.Command1, &w.Text2}));
            // Focus arrives with the window's activation, which the desktop handles in its own
            // time, so this is retried rather than checked once.
            QTRY_COMPARE(QApplication::focusWidget(), w.Text1.widget());
        }));
    }

    // Typed through the hex filter; Enter presses the default button, which sends.
    void typedCommandSendsOnEnter() {
        command &w = command::instance();
        QVERIFY(showCommand([&] {
            // The filter works key by key: it turns d into D and puts a colon after each second
            // digit, so d, 7, e, f become D7:EF: with the last colon already there. Nothing may go
            // out while typing.
            QTest::keyClicks(w.Text1.widget(), QStringLiteral("d7ef"));
            QCOMPARE(w.Text1.Text(), QStringLiteral("D7:EF:"));
            QVERIFY(port->writes().isEmpty());
            // A multi-line box would normally take Return as a line break. Here it must reach the
            // default button, and the unchanged text below shows that no break was inserted.
            QTest::keyClick(w.Text1.widget(), Qt::Key_Return);
            QCOMPARE(port->writes().size(), 1);
            QCOMPARE(port->writes()[0].bytes.toHex(), QByteArray("d7ef"));
            QVERIFY(port->writes()[0].dtr);
            // The entry keeps its text, so the button sends it again.
            QCOMPARE(w.Text1.Text(), QStringLiteral("D7:EF:"));
            QTest::mouseClick(w.Command1.widget(), Qt::LeftButton);
            QCOMPARE(port->writes().size(), 2);
            QCOMPARE(port->writes()[1].bytes.toHex(), QByteArray("d7ef"));
        }));
        QVERIFY(boxes->shown().isEmpty());
    }

    // Text pasted or dropped into a hex area goes in as it stands, whichever way it comes in:
    // the hex filter takes typed keys only. What goes out is what parsehex reads of that text:
    // the first two characters of each three, a non-digit (a lowercase one too) as 0.
    void hexAreasTakePastedTextAsItStands_data() {
        QTest::addColumn<bool>("sendArea");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("sent");
        // Parsing works by position, not by colon. "D7:EF:\r\n01:02:\r\n" splits into "D7:",
        // "EF:", "\r\n0", "1:0", "2:\r" and a leftover "\n", which gives d7 ef 00 10 20: the line
        // break shifts the groups behind it. Outer spaces are trimmed, line breaks are not. In
        // "d7:ef:0a:" the lowercase letters count as 0, so 07 00 00 remains. The shown column has
        // CR LF even where the clipboard had a bare line feed.
        const struct {
            const char *name;
            QString pasted;
            QString shown;
            QByteArray sent;
        } texts[] = {
            {"groups", QStringLiteral("D7:EF:0A:"), QStringLiteral("D7:EF:0A:"), "d7ef0a"},
            {"lower case", QStringLiteral("d7:ef:0a:"), QStringLiteral("d7:ef:0a:"), "070000"},
            {"spaces around", QStringLiteral(" D7:EF: "), QStringLiteral(" D7:EF: "), "d7ef"},
            {"two lines", QStringLiteral("D7:EF:\n01:02:\n"),
             QStringLiteral("D7:EF:\r\n01:02:\r\n"), "d7ef001020"},
            {"CR LF, spaces, letters", QStringLiteral("d 7\r\nxef  1"),
             QStringLiteral("d 7\r\nxef  1"), "000000"},
        };
        const struct {
            const char *name;
            Arrival how;
        } ways[] = {{"menu", Arrival::Menu},
                    {"Ctrl+V", Arrival::CtrlV},
                    {"Shift+Insert", Arrival::ShiftInsert},
                    {"drop", Arrival::Drop}};
        // Crosses two areas, four ways and five texts into 40 rows, with names that tell which
        // combination failed.
        for (bool sendArea : {true, false})
            for (const auto &way : ways)
                for (const auto &text : texts)
                    QTest::addRow("%s, %s, %s", sendArea ? "send area" : "command entry", way.name,
                                  text.name)
                        << sendArea << int(way.how) << text.pasted << text.shown << text.sent;
    }
    void hexAreasTakePastedTextAsItStands() {
        QFETCH(bool, sendArea);
        QFETCH(int, how);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(QByteArray, sent);
        // Shared by both windows, because the send area in hex form and the command entry must
        // treat pasted text alike.
        auto check = [&](Form &window, TextBox &area, CommandButton &send) {
            // A widget gets the keyboard focus only in an active window, so activation is awaited
            // before setFocus.
            window.window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.window()));
            area.widget()->setFocus();
            bringIn(area.widget(), pasted, Arrival(how));
            QCOMPARE(area.Text(), shown);
            // Text() gives line ends as CR LF while the widget shows a single line feed, so the
            // expected text is converted before it is compared with the display.
            QTRY_COMPARE(shownText(area),
                         QString(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            send.press();
            QCOMPARE(port->written().toHex(), sent);
        };
        if (sendArea) {
            demo &d = demo::instance();
            // Puts the send area into hex form; otherwise the text would not go through parsehex
            // and the expected bytes would not apply.
            d.Check1.setValue(1);
            check(d, d.Text2, d.Command3);
        } else {
            command &w = command::instance();
            QVERIFY(showCommand([&] { check(w, w.Text1, w.Command1); }));
        }
        QVERIFY(boxes->shown().isEmpty());
    }

    // Only complete groups of three characters count, and the colon is the third. "D7" has two
    // characters and gives nothing; "D7:EF" has five, so D7 goes out and EF is dropped.
    void sendsWhatParsehexReads_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("D") << QStringLiteral("D") << QByteArray();
        QTest::newRow("D7") << QStringLiteral("D7") << QByteArray();
        QTest::newRow("D7:EF") << QStringLiteral("D7:EF") << QByteArray("d7");
        QTest::newRow("D7:EF:5") << QStringLiteral("D7:EF:5") << QByteArray("d7ef");
        QTest::newRow("12:34:56:") << QStringLiteral("12:34:56:") << QByteArray("123456");
    }

    // Any bytes go out as they stand, in one write; an entry with no complete group sends
    // nothing and says nothing.
    void sendsWhatParsehexReads() {
        QFETCH(QString, entry);
        QFETCH(QByteArray, sent);
        command &w = command::instance();
        QVERIFY(showCommand([&] {
            // setText sends no key events, so the filter can't complete the entry. Typed, "D7"
            // would have become "D7:" and been sent.
            w.Text1.setText(entry);
            w.Command1.press();
        }));
        // Checks for no write at all, which is stricter than checking that the written bytes are
        // empty.
        if (sent.isEmpty()) {
            QVERIFY(port->writes().isEmpty());
        } else {
            QCOMPARE(port->writes().size(), 1);
            QCOMPARE(port->writes()[0].bytes.toHex(), sent);
        }
        QVERIFY(boxes->shown().isEmpty());
    }

    // The send area in hex form sends what parsehex reads of its whole text, whatever is left in
    // it from character form: keys typed after it go through the hex filter, which looks only at
    // the length.
    void sendAreaSendsWhatParsehexReads_data() {
        QTest::addColumn<QString>("left");  // from character form
        QTest::addColumn<QString>("typed"); // then, in hex form
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        // The 13 characters left over put the filter one past a group, so the first typed 4
        // already gets a colon; the typed spaces are dropped, and "4:14:24:" is added. Read in
        // threes, "你好 " gives 00, "HEX" 0e, "\r\nl" and "ine" 00 each, then 24, 14, 24.
        QTest::newRow("characters, then typed digits")
            << QStringLiteral("你好 HEX\r\nline2") << QStringLiteral("41 42 4")
            << QStringLiteral("你好 HEX\r\nline24:14:24:") << QByteArray("000e0000241424");
        QTest::newRow("trailing spaces end the reading")
            << QStringLiteral("D7:EF:   ") << QString() << QStringLiteral("D7:EF:   ")
            << QByteArray("d7ef");
        QTest::newRow("leading spaces are trimmed")
            << QStringLiteral("   D7:EF:") << QString() << QStringLiteral("   D7:EF:")
            << QByteArray("d7ef");
        QTest::newRow("fewer than three characters")
            << QStringLiteral("D7") << QString() << QStringLiteral("D7") << QByteArray();
    }
    void sendAreaSendsWhatParsehexReads() {
        QFETCH(QString, left);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        demo &d = demo::instance();
        // The text goes in before the click on Check1, so it is entered in character form and must
        // survive the switch to hex form.
        d.Text2.setText(left);
        QTest::mouseClick(d.Check1.widget(), Qt::LeftButton);
        QCOMPARE(d.vars.sendmode, int16_t(1));
        QTest::keyClicks(d.Text2.widget(), typed);
        QCOMPARE(d.Text2.Text(), text);
        d.Command3.press();
        QCOMPARE(port->written().toHex(), sent);
        QVERIFY(boxes->shown().isEmpty());
    }

    // Each reply starts the reply area anew; the bytes that the flush collects are appended.
    void replyAreaReplacesThenAppends() {
        command &w = command::instance();
        QVERIFY(showCommand([&] {
            w.Text2.setText(QStringLiteral("old"));
            // "old" makes a missing replacement visible. Each arrival is awaited before the next
            // one, or the intermediate states could not be told apart. The last two bytes have no
            // D7 in front, so they join D7:5A instead of replacing it.
            port->arrive(QByteArray::fromHex("d7f40102"), true);
            QTRY_COMPARE(shownText(w.Text2), QStringLiteral("D7:F4:01:02:"));
            port->arrive(QByteArray::fromHex("d75a"), true);
            QTRY_COMPARE(shownText(w.Text2), QStringLiteral("D7:5A:"));
            port->arrive(QByteArray::fromHex("0102"), true);
            QTRY_COMPARE(shownText(w.Text2), QStringLiteral("D7:5A:01:02:"));
        }));
    }

    void reopeningStartsEmpty() {
        command &w = command::instance();
        QVERIFY(showCommand([&] {
            QTest::keyClicks(w.Text1.widget(), QStringLiteral("D7F4"));
            port->arrive(QByteArray::fromHex("d7fa"), true);
            // This reply also raises a message, which has to be awaited before the reply area is
            // checked.
            QVERIFY(boxes->waitFor(1));
            QTRY_COMPARE(shownText(w.Text2), QStringLiteral("D7:FA:"));
        }));
        QVERIFY(showCommand([&] {
            QCOMPARE(shownText(w.Text1), QString());
            QCOMPARE(shownText(w.Text2), QString());
        }));
    }

    // A status report while the window is closed loads it hidden, and only it; the next show
    // displays the echo without loading again and asks for binary input.
    void replyWhileClosedLoadsHidden() {
        command &w = command::instance();
        demo &main = demo::instance();
        // The test means something only if no earlier test left the window loaded.
        QVERIFY(!w.isLoaded());
        port->arrive(QByteArray::fromHex("d7ff"), true);
        QVERIFY(boxes->waitFor(1));
        QCOMPARE(boxes->shown()[0].text, QStringLiteral("设置频率超出范围！"));
        QVERIFY(boxes->shown()[0].exclamation);
        QTRY_VERIFY(w.isLoaded());
        QTRY_COMPARE(w.Text2.Text(), QStringLiteral("D7:FF:"));
        QVERIFY(!w.isVisible());
        QVERIFY(!mulesets::instance().isLoaded());
        // Set to text on purpose, so that finding binary below proves that showing the window
        // switched it.
        main.MSComm1.setInputMode(MSComm::comInputModeText);
        // Created after the hidden load, so it counts only loads caused by the show that follows.
        QSignalSpy loads(&w, &Form::loaded);
        QVERIFY(showCommand([&] {
            QCOMPARE(shownText(w.Text2), QStringLiteral("D7:FF:"));
            QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeBinary);
        }));
        QCOMPARE(loads.count(), 0);
    }

    void closedPortWritesNothingAndTells() {
        command &w = command::instance();
        demo::instance().MSComm1.setPortOpen(false);
        // Cleared after closing, so the empty list at the end speaks only of the click.
        port->clearWrites();
        QVERIFY(showCommand([&] {
            w.Text1.setText(QStringLiteral("D7:EF:"));
            QTest::mouseClick(w.Command1.widget(), Qt::LeftButton);
            QVERIFY(boxes->waitFor(1));
            // The entry stays for when the port is open again.
            QCOMPARE(w.Text1.Text(), QStringLiteral("D7:EF:"));
        }));
        QVERIFY(port->writes().isEmpty());
        QCOMPARE(boxes->texts(), QStringList{kPortNotOpen});
        QCOMPARE(boxes->shown()[0].title, QStringLiteral("提示"));
    }
};

// Supplies main with a QApplication, which widgets need. The moc include must follow the class,
// because a Q_OBJECT class defined in a .cpp file has its generated code compiled here.
QTEST_MAIN(TestCommand)
#include "tst_command.moc"
