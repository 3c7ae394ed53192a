/*
 * Exercises the Form base class through a small window that counts its own events, and through the
 * program's real windows. A test shows, writes to, closes or unloads a window and then compares
 * the counts, the control values and the state of the Qt widgets underneath. The windows are
 * single instances that outlive a test, so init() and cleanup() reset them around each one. Many
 * checks depend on order, because touching a control of an unloaded window loads it again.
 */
#include "forms/command/command.h"
#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "support/formtesting.h"
#include "support/testports.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/linebox.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace {

// A window with the pieces the toolkit's window behaviour acts on: a text box, a default and a
// cancel button, a button with an access key, and a declaration order unlike the tab order.
class TestForm : public Form {
public:
    static TestForm &instance() {
        static TestForm *form = Form::adopt(new TestForm);
        return *form;
    }

    CommandButton Command3;
    LineBox Text1;
    CommandButton Command1;
    CommandButton Command2;
    LineBox Text2;

    // The counters are raised by the overridden events and the Click handlers below, and cleared
    // by resetCounts() rather than by unloading, so a test can count over several loads.
    int loads = 0;
    int queries = 0;
    int shownAfter = 0;
    int clicks1 = 0;
    int clicks2 = 0;
    int clicks3 = 0;
    // While this is set, every request to unload is refused, so it has to be cleared before the
    // window can be reset.
    bool refuseUnload = false;

    void resetCounts() {
        loads = queries = shownAfter = clicks1 = clicks2 = clicks3 = 0;
        refuseUnload = false;
    }

protected:
    void Form_Load() override { ++loads; }
    // Counts refused requests too. A nonzero `cancel` keeps the window loaded and makes Unload()
    // return false.
    void Form_QueryUnload(int16_t &cancel) override {
        ++queries;
        if (refuseUnload)
            cancel = 1;
    }
    void shownAfterHiddenLoad() override { ++shownAfter; }

private:
    // The first four numbers of a control are its place and size in twips, and the fifth is its
    // tab index: Text1, Text2, Command3, Command1, Command2. The members are built in the order
    // they are declared, which starts with Command3.
    TestForm()
        : Form(QStringLiteral("测试窗口"), 4320, 2880),
          Command3(*this, {240, 1800, 1200, 400, 3, {}}, QStringLiteral("打印(&P)")),
          Text1(*this, {240, 240, 2400, 300, 1, {}}, {}, QStringLiteral("初始")),
          Command1(*this, {1560, 1800, 1200, 400, 4, {}}, QStringLiteral("确定")),
          Command2(*this, {2880, 1800, 1200, 400, 5, {}}, QStringLiteral("取消")),
          Text2(*this, {240, 720, 2400, 300, 2, {}}, {}) {
        Command1.Click = [this] { ++clicks1; };
        Command2.Click = [this] { ++clicks2; };
        Command3.Click = [this] { ++clicks3; };
        Command1.setDefault(true);
        Command2.setCancel(true);
    }
};

// Gives the Qt widget itself, so that a test can compare what is on screen apart from what the
// box's Text() reports.
QLineEdit *lineOf(LineBox &box) {
    return qobject_cast<QLineEdit *>(box.widget());
}

} // namespace

class TestFormBehaviour : public QObject {
    Q_OBJECT

private slots:
    // The counts are cleared last, so that nothing set off by resetTool() stays in them.
    void init() {
        resetTool();
        TestForm::instance().resetCounts();
    }
    void cleanup() {
        // A test that fails half-way may leave the refusal on, which would block the reset on the
        // next line.
        TestForm::instance().refuseUnload = false;
        resetTool();
    }

    void everyWindowHasOneInstance() {
        QCOMPARE(&demo::instance(), &demo::instance());
        QCOMPARE(&comport::instance(), &comport::instance());
        // The instance outlives its content: unloading and loading again keeps the object.
        comport &dialog = comport::instance();
        dialog.Load();
        dialog.Unload();
        QVERIFY(!dialog.isLoaded());
        // Writing to a control of an unloaded window loads it, which is why the next check finds
        // it loaded without a call to Load().
        dialog.Combo1.setText(QStringLiteral("4800"));
        QVERIFY(comport::instance().isLoaded());
        QCOMPARE(comport::instance().Combo1.Text(), QStringLiteral("4800"));
    }

    void showLoadsAndRunsLoadOnce() {
        TestForm &f = TestForm::instance();
        QVERIFY(!f.isLoaded());
        f.Show();
        QVERIFY(f.isLoaded());
        QVERIFY(f.isVisible());
        QCOMPARE(f.loads, 1);
        // Here Show() did the loading itself, so this is not a showing after a hidden load.
        QCOMPARE(f.shownAfter, 0);
        QCOMPARE(f.window()->windowTitle(), QStringLiteral("测试窗口"));
        f.Show();
        QCOMPARE(f.loads, 1);
    }

    void writeLoadsHiddenThenShowKeepsValue() {
        TestForm &f = TestForm::instance();
        // The write alone loads the window, runs Form_Load once and leaves the window hidden.
        f.Text1.setText(QStringLiteral("写入"));
        QVERIFY(f.isLoaded());
        QVERIFY(!f.isVisible());
        QCOMPARE(f.loads, 1);
        QCOMPARE(f.Text1.Text(), QStringLiteral("写入"));

        f.Show();
        QVERIFY(f.isVisible());
        QCOMPARE(f.loads, 1);
        QCOMPARE(f.shownAfter, 1);
        // Reads the line edit directly: the value written while hidden must have reached the
        // widget.
        QCOMPARE(lineOf(f.Text1)->text(), QStringLiteral("写入"));

        // Only the first showing after a hidden load counts as one.
        f.Show();
        QCOMPARE(f.shownAfter, 1);
        QVERIFY(f.Unload());
        f.Show();
        // After the unload, Show() loads and shows in one go, so `loads` rises to 2 while
        // `shownAfter` stays at 1.
        QCOMPARE(f.loads, 2);
        QCOMPARE(f.shownAfter, 1);
    }

    void closeBoxUnloadsAndNextLoadStartsAnew() {
        TestForm &f = TestForm::instance();
        f.Show();
        f.Text1.setText(QStringLiteral("改过"));
        f.Command1.setEnabled(false);
        // The spy has to exist before the close, as it records only signals sent after its
        // creation.
        QSignalSpy unloaded(&f, &Form::unloaded);
        f.window()->close();
        QCOMPARE(f.queries, 1);
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!f.isLoaded());

        // This read loads the window again, hidden and with its first values, which explains the
        // second load counted below. The isLoaded() check therefore has to come before it.
        QCOMPARE(f.Text1.Text(), QStringLiteral("初始"));
        QVERIFY(f.Command1.Enabled());
        QCOMPARE(f.loads, 2);
        QVERIFY(!f.isVisible());
    }

    void queryUnloadCancelKeepsWindow() {
        TestForm &f = TestForm::instance();
        f.Show();
        f.Text1.setText(QStringLiteral("保留"));
        f.refuseUnload = true;
        f.window()->close();
        // The close box and Unload() both ask first, so two refusals make two queries, and the
        // text typed before them stays.
        QVERIFY(!f.Unload());
        QCOMPARE(f.queries, 2);
        QVERIFY(f.isLoaded());
        QVERIFY(f.isVisible());
        QCOMPARE(f.Text1.Text(), QStringLiteral("保留"));
        QCOMPARE(f.loads, 1);
        f.refuseUnload = false;
        QVERIFY(f.Unload());
        QVERIFY(!f.isLoaded());
    }

    // A modal Show() does not return until the window is unloaded, so whatever happens meanwhile
    // has to come from timers started before it. The first tick looks at the modal state and the
    // fifth unloads the window.
    void modalShowRunsNestedLoopUntilUnload() {
        TestForm &f = TestForm::instance();
        int ticks = 0;
        int queued = 0;
        bool modalWhileShown = false;
        bool unloadedBeforeReturn = false;
        QTimer repeating;
        repeating.setInterval(5);
        QObject::connect(&repeating, &QTimer::timeout, [&] {
            ++ticks;
            if (ticks == 1) {
                modalWhileShown = QApplication::activeModalWidget() == f.window();
                // Posted rather than called, to show that the nested loop also delivers queued
                // calls and not just timers.
                QMetaObject::invokeMethod(
                    &repeating, [&] { ++queued; }, Qt::QueuedConnection);
            }
            if (ticks == 5) {
                f.Unload();
                unloadedBeforeReturn = true;
            }
        });
        repeating.start();
        // Ends the modal loop after 20 seconds if the fifth tick never comes, so the test fails
        // instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { f.Unload(); });
        guard.start(20000);

        f.Show(Form::Modal);

        // A single-shot timer is inactive once it has fired, so this proves that the fifth tick
        // ended the loop and not the guard.
        QVERIFY(guard.isActive());
        QVERIFY(unloadedBeforeReturn);
        QVERIFY(!f.isLoaded());
        // No events run between the return of Show() and this line, so a sixth tick would mean the
        // loop had gone on after the unload.
        QCOMPARE(ticks, 5);
        QCOMPARE(queued, 1);
        QVERIFY(modalWhileShown);
        QCOMPARE(f.loads, 1);
    }

    void enterAndEscapePressDefaultAndCancel_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inSecondBox");
        QTest::addColumn<int>("defaultClicks");
        QTest::addColumn<int>("cancelClicks");
        QTest::newRow("Return") << int(Qt::Key_Return) << false << 1 << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false << 1 << 0;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false << 0 << 1;
        QTest::newRow("Return, other box") << int(Qt::Key_Return) << true << 1 << 0;
        QTest::newRow("Esc, other box") << int(Qt::Key_Escape) << true << 0 << 1;
    }
    void enterAndEscapePressDefaultAndCancel() {
        QFETCH(int, key);
        QFETCH(bool, inSecondBox);
        QFETCH(int, defaultClicks);
        QFETCH(int, cancelClicks);
        TestForm &f = TestForm::instance();
        f.Show();
        QWidget *box = inSecondBox ? f.Text2.widget() : f.Text1.widget();
        box->setFocus();
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(f.clicks1, defaultClicks);
        QCOMPARE(f.clicks2, cancelClicks);
        QCOMPARE(f.clicks3, 0);
        // The key went to a button and must not have changed the text.
        QCOMPARE(f.Text1.Text(), QStringLiteral("初始"));

        // A disabled default or cancel button is not pressed.
        f.Command1.setEnabled(false);
        f.Command2.setEnabled(false);
        // The counts must stay as the first press left them: for Return, clicks1 is still 1 and
        // not 2.
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(f.clicks1, defaultClicks);
        QCOMPARE(f.clicks2, cancelClicks);
    }

    // A focused button takes Enter for itself, ahead of the default button Command1, whose count
    // stays at 0.
    void enterOnAButtonClicksThatButton() {
        TestForm &f = TestForm::instance();
        f.Show();
        f.Command3.widget()->setFocus();
        QTest::keyClick(f.Command3.widget(), Qt::Key_Return);
        QCOMPARE(f.clicks3, 1);
        QCOMPARE(f.clicks1, 0);
    }

    // The dialogs stand over the main window as its dialogs: transient for it, a title and a
    // close box but no minimise or maximise, a size the user cannot change; a default button
    // is drawn as one.
    void dialogsAreTransientForTheMainWindow_data() {
        QTest::addColumn<QString>("caption");
        // An empty text means that the window has no default button.
        QTest::addColumn<QString>("defaultButton");
        QTest::newRow("port dialog") << QStringLiteral("串口配置") << QStringLiteral("确定");
        QTest::newRow("parameter window") << QStringLiteral("数传模块参数") << QString();
        QTest::newRow("command window") << QStringLiteral("命令操作") << QStringLiteral("发送命令");
    }
    void dialogsAreTransientForTheMainWindow() {
        QFETCH(QString, caption);
        QFETCH(QString, defaultButton);
        Form *dialog = nullptr;
        // The data rows hold captions, so the window is looked up by its caption; if none matches,
        // the pointer stays null and the check after the loop stops the test.
        for (Form *form : std::initializer_list<Form *>{&comport::instance(), &mulesets::instance(),
                                                        &command::instance()})
            if (form->caption() == caption)
                dialog = form;
        QVERIFY(dialog);
        demo &main = demo::instance();
        main.Show();
        // A widget has no window handle until its native window exists, so the main window must be
        // on screen before it can be compared as the dialog's parent.
        QVERIFY(QTest::qWaitForWindowExposed(main.window()));
        dialog->Show();
        QWidget *w = dialog->window();
        QVERIFY(w->windowHandle());
        QCOMPARE(w->windowHandle()->transientParent(), main.window()->windowHandle());
        QCOMPARE(w->windowType(), Qt::Dialog);
        const Qt::WindowFlags flags = w->windowFlags();
        // This flag turns off the platform's default title bar buttons, so only those asked for by
        // name appear.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal smallest and largest sizes are what keep the user from resizing the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        // Gathers every button drawn as default, so a second one would fail the comparison as
        // surely as a missing one.
        QStringList drawnAsDefault;
        for (QPushButton *button : w->findChildren<QPushButton *>())
            if (button->isDefault())
                drawnAsDefault << button->text();
        QCOMPARE(drawnAsDefault,
                 defaultButton.isEmpty() ? QStringList() : QStringList{defaultButton});
        // The main window stays a window of its own.
        QCOMPARE(main.window()->windowType(), Qt::Window);
        QVERIFY(!main.window()->windowHandle()->transientParent());
    }

    void enterOnAToggleClicksIt() {
        demo &d = demo::instance();
        d.Show();
        d.Check1.widget()->setFocus();
        QTest::keyClick(d.Check1.widget(), Qt::Key_Return);
        // Enter must act as a real click: the toggle's value changes and the program's send mode
        // is set along with it.
        QCOMPARE(d.Check1.Value(), 1);
        QCOMPARE(d.vars.sendmode, int16_t(1));
    }

    void accessKeyClicksButton() {
        TestForm &f = TestForm::instance();
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        // A button pressed by its access key shows itself pressed for a moment, then clicks.
        QTest::keyClick(f.Text1.widget(), Qt::Key_P, Qt::AltModifier);
        // The click comes after a delay, so the count is polled rather than read once.
        QTRY_COMPARE(f.clicks3, 1);
        QCOMPARE(f.Text1.Text(), QStringLiteral("初始"));
        // Without Alt the letter is typed, not a click.
        QTest::keyClick(f.Text2.widget(), Qt::Key_P);
        f.Command3.setEnabled(false);
        QTest::keyClick(f.Text1.widget(), Qt::Key_P, Qt::AltModifier);
        // Gives a delayed click time to arrive. Without the wait, the count would still be 1 even
        // if the disabled button had been pressed.
        QTest::qWait(300);
        QCOMPARE(f.clicks3, 1);
        QCOMPARE(f.Text2.Text(), QStringLiteral("p"));
    }

    void tabOrderFollowsTabIndex() {
        TestForm &f = TestForm::instance();
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QCOMPARE(QApplication::focusWidget(), f.Text1.widget());
        // Starts at the second tab index because Text1 already has the focus, and ends at Text1 to
        // show that Tab wraps round from the last control.
        const QList<QWidget *> expected{f.Text2.widget(), f.Command3.widget(), f.Command1.widget(),
                                        f.Command2.widget(), f.Text1.widget()};
        for (QWidget *next : expected) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // A new load starts at the lowest tab index again.
        f.Text2.widget()->setFocus();
        QVERIFY(f.Unload());
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QCOMPARE(QApplication::focusWidget(), f.Text1.widget());
    }

    // An inch is 1440 twips, so the result is twips * dpi / 1440, rounded. 1455 at 120 dpi is
    // 121.25 and gives 121, while 855 at 144 dpi is exactly 85.5 and gives 86.
    void twipsToPixels_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("1 inch at 96") << 1440 << 96.0 << 96;
        QTest::newRow("15 twips at 96") << 15 << 96.0 << 1;
        QTest::newRow("10065 at 96") << 10065 << 96.0 << 671;
        QTest::newRow("6720 at 96") << 6720 << 96.0 << 448;
        QTest::newRow("375 at 96") << 375 << 96.0 << 25;
        QTest::newRow("1455 at 120") << 1455 << 120.0 << 121;
        QTest::newRow("855 at 144, half up") << 855 << 144.0 << 86;
        QTest::newRow("3855 at 192") << 3855 << 192.0 << 514;
        QTest::newRow("0") << 0 << 96.0 << 0;
    }
    void twipsToPixels() {
        QFETCH(int, twips);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        QCOMPARE(twips::toPixels(twips, dpi), pixels);
    }

    void windowAndControlsSizedAtScreenDpi() {
        TestForm &f = TestForm::instance();
        f.Show();
        using formtesting::px;
        // The expected sizes are converted as well, so the test does not depend on one screen
        // resolution. At 96 dpi, where 15 twips make a pixel, the window would be 288 by 192.
        QCOMPARE(f.window()->size(), QSize(px(4320), px(2880)));
        QCOMPARE(f.Text2.widget()->geometry(), QRect(px(240), px(720), px(2400), px(300)));
        QCOMPARE(f.Command2.widget()->geometry(), QRect(px(2880), px(1800), px(1200), px(400)));
    }
};

QTEST_MAIN(TestFormBehaviour)
#include "tst_form.moc"
