/*
 * Checks a window of four query buttons and four value fields against a scripted port: its layout,
 * the two-byte frame each button writes, and how four-byte replies fill the fields. Queries go out
 * through the main window's MSComm1 and are read back from the port's recorded writes, while
 * replies are injected with arrive() and polled for, as they may be handled only once events run.
 * The windows are singletons, so what one step leaves loaded or stored is visible to the next, and
 * several tests rely on that.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "forms/portnotopen.h"
#include "support/formtesting.h"
#include "support/msgboxes.h"
#include "support/openporttest.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using formtesting::pxRect;
using formtesting::shownText;
using formtesting::whileModal;

namespace {

// What a field shows until a reply has filled it; a fresh load puts it back in all four.
const QString kUnread = QStringLiteral("******");

// Buttons are numbered from 1 as in their member names, so number must be 1 to 4: button(2) reads
// buttons[1], which is Command2. There is no range check.
CommandButton &button(int number) {
    mulesets &w = mulesets::instance();
    CommandButton *buttons[] = {&w.Command1, &w.Command2, &w.Command3, &w.Command4};
    return *buttons[number - 1];
}

// Numbered like button(), 1 to 4, so that field(n) is the field filled by the reply to the query
// of button(n).
TextBox &field(int number) {
    mulesets &w = mulesets::instance();
    TextBox *fields[] = {&w.Text1, &w.Text2, &w.Text3, &w.Text4};
    return *fields[number - 1];
}

// The fields as the window's widgets show them; reading them never loads the window.
QStringList shownFields() {
    QStringList texts;
    for (int i = 1; i <= 4; ++i)
        texts << shownText(field(i));
    return texts;
}

} // namespace

// The port and the message boxes used below come from the base class.
class TestMulesets : public OpenPortTest {
    Q_OBJECT

    bool showMulesets(const std::function<void()> &body) {
        // Goes through the main window's own button handler, so the real way of opening is tested
        // too. A failed QVERIFY or QCOMPARE in body leaves only that lambda, not the test function
        // around it.
        return whileModal(
            mulesets::instance(), [] { demo::instance().Command4_Click(); }, body);
    }

private slots:
    void layout() {
        mulesets &w = mulesets::instance();
        QVERIFY(showMulesets([&] {
            QCOMPARE(w.window()->windowTitle(), QStringLiteral("数传模块参数"));
            QCOMPARE(w.window()->size(), pxRect(0, 0, 4815, 3315).size());
            const QStringList captions{QStringLiteral("频率(&F)"), QStringLiteral("身份地址(&I)"),
                                       QStringLiteral("目的地址(&T)"),
                                       QStringLiteral("软件版本(&V)")};
            const int tops[] = {360, 1080, 1800, 2520};
            for (int i = 1; i <= 4; ++i) {
                QCOMPARE(button(i).Caption(), captions[i - 1]);
                QCOMPARE(button(i).widget()->geometry(), pxRect(480, tops[i - 1], 1215, 375));
                QCOMPARE(field(i).widget()->geometry(), pxRect(2040, tops[i - 1], 2175, 375));
                auto *line = qobject_cast<QLineEdit *>(field(i).widget());
                QVERIFY(line);
                // The mask drops the vertical alignment bits, so only the horizontal centring is
                // compared.
                QCOMPARE(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
                QVERIFY(!line->isReadOnly());
                // The window's default font throughout.
                QVERIFY(!button(i).widget()->testAttribute(Qt::WA_SetFont));
                QVERIFY(!field(i).widget()->testAttribute(Qt::WA_SetFont));
            }
            QCOMPARE(shownFields(), QStringList(4, kUnread));
            // Listed out of order on purpose of the check: the expected order below then cannot
            // come merely from the order in which the controls were passed.
            const QList<const Control *> all{&w.Text3,    &w.Command2, &w.Text1, &w.Command4,
                                             &w.Command1, &w.Text4,    &w.Text2, &w.Command3};
            const QList<const Control *> order{&w.Command1, &w.Command2, &w.Command3, &w.Command4,
                                               &w.Text1,    &w.Text2,    &w.Text3,    &w.Text4};
            QCOMPARE(formtesting::tabOrder(all, w.Command1), order);
            QTRY_COMPARE(QApplication::focusWidget(), w.Command1.widget());
        }));
    }

    void queryButtonSendsItsFrame_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("Command1 D7EF") << 1 << QByteArray("d7ef");
        QTest::newRow("Command2 D7F4") << 2 << QByteArray("d7f4");
        QTest::newRow("Command3 D7E3") << 3 << QByteArray("d7e3");
        QTest::newRow("Command4 D7EC") << 4 << QByteArray("d7ec");
    }

    // Exactly two bytes in one write, whatever was sent or left in cmdbuf before.
    void queryButtonSendsItsFrame() {
        QFETCH(int, number);
        QFETCH(QByteArray, frame);
        QVERIFY(showMulesets([&] {
            // Leftovers longer than a frame: if a click overwrote only the start of cmdbuf, five
            // bytes would go out instead of two.
            mulesets::instance().cmdbuf = QByteArray::fromHex("0102030405");
            demo::instance().MSComm1.setOutput(QByteArray::fromHex("aabbccdd"));
            // Drops the aabbccdd write made just above, so that only the two clicks are counted.
            port->clearWrites();
            QTest::mouseClick(button(number).widget(), Qt::LeftButton);
            // The second click finds the first one's frame in cmdbuf; appending to it would send
            // d7efd7ef for Command1 rather than d7ef again.
            QTest::mouseClick(button(number).widget(), Qt::LeftButton);
            QCOMPARE(port->writes().size(), 2);
            for (const ScriptedPort::Write &write : port->writes()) {
                QCOMPARE(write.bytes.toHex(), frame);
                QVERIFY(write.dtr);
            }
            QCOMPARE(mulesets::instance().cmdbuf.toHex(), frame);
        }));
        QVERIFY(boxes->shown().isEmpty());
    }

    void reopeningStartsFromStars() {
        QVERIFY(showMulesets([&] {
            // The first two bytes repeat Command2's query and select the field; the other two are
            // its value, shown as upper-case hex.
            port->arrive(QByteArray::fromHex("d7f4abcd"), true);
            QTRY_COMPARE(shownText(field(2)), QStringLiteral("ABCD"));
        }));
        // Closing unloads the window, which is why the next show starts without ABCD.
        QVERIFY(!mulesets::instance().isLoaded());
        QVERIFY(showMulesets([&] { QCOMPARE(shownFields(), QStringList(4, kUnread)); }));
    }

    // A reply while the window is closed loads it hidden; the next show displays the value
    // without loading again, and asks for binary input as a load would.
    void replyWhileClosedLoadsHidden() {
        mulesets &w = mulesets::instance();
        demo &main = demo::instance();
        // Unloaded and in text mode to begin with, so both changes checked below must come from
        // the reply.
        QVERIFY(!w.isLoaded());
        QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeText);
        port->arrive(QByteArray::fromHex("d7e3000f"), true);
        QTRY_VERIFY(w.isLoaded());
        QVERIFY(!w.isVisible());
        QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeBinary);
        // Leading zeros stay: the value is always four hex digits, not a number.
        QTRY_COMPARE(w.Text3.Text(), QStringLiteral("000F"));
        // The receive-format toggle, or the other module window's closing, goes back to text.
        main.MSComm1.setInputMode(MSComm::comInputModeText);
        // Created after the hidden load, so it counts only loads caused by the show that follows.
        QSignalSpy loads(&w, &Form::loaded);
        QVERIFY(showMulesets([&] {
            QCOMPARE(shownFields(),
                     (QStringList{kUnread, kUnread, QStringLiteral("000F"), kUnread}));
            QCOMPARE(main.MSComm1.InputMode(), MSComm::comInputModeBinary);
        }));
        QCOMPARE(loads.count(), 0);
        // Once closed, its values are gone.
        QVERIFY(showMulesets([&] { QCOMPARE(shownFields(), QStringList(4, kUnread)); }));
    }

    // A frame typed in the command window gets a reply that fills the field here too.
    void replyToCommandWindowFillsField() {
        QVERIFY(whileModal(
            command::instance(), [] { demo::instance().Command2_Click(); },
            [&] {
                // The command window takes hex groups each ended by a colon; these two become the
                // bytes d7 f4, the same frame Command2 sends here.
                command::instance().Text1.setText(QStringLiteral("D7:F4:"));
                command::instance().Command1.press();
                QCOMPARE(port->written().toHex(), QByteArray("d7f4"));
                port->arrive(QByteArray::fromHex("d7f412ab"), true);
                // The command window shows the whole reply with its two leading bytes, whereas the
                // field here holds only the value, 12AB.
                QTRY_COMPARE(shownText(command::instance().Text2), QStringLiteral("D7:F4:12:AB:"));
            }));
        QVERIFY(mulesets::instance().isLoaded());
        QVERIFY(!mulesets::instance().isVisible());
        QVERIFY(showMulesets([&] { QCOMPARE(shownText(field(2)), QStringLiteral("12AB")); }));
    }

    void closedPortWritesNothingAndTells() {
        demo &main = demo::instance();
        // Closed before the window is shown, so every click meets a closed port.
        main.MSComm1.setPortOpen(false);
        port->clearWrites();
        QVERIFY(showMulesets([&] {
            for (int i = 1; i <= 4; ++i)
                QTest::mouseClick(button(i).widget(), Qt::LeftButton);
        }));
        QVERIFY(port->writes().isEmpty());
        // Four clicks give four boxes: each refused query is reported on its own.
        QCOMPARE(boxes->texts(), QStringList(4, kPortNotOpen));
        for (const MessageBoxes::Shown &shown : boxes->shown()) {
            QCOMPARE(shown.title, QStringLiteral("提示"));
            QCOMPARE(shown.buttons, QStringList{QStringLiteral("确定")});
        }
    }
};

QTEST_MAIN(TestMulesets)
#include "tst_mulesets.moc"
