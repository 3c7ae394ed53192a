/*
 * Drives text boxes, a toggle button, a combo box, labels, a timer and message boxes as a user or
 * the program would, and compares the controls' own values with the Qt widgets behind them. One
 * form carries the placed controls for the whole run. Its three text boxes report key codes to one
 * recorder, which stores the code and then hands it to the hook of the running test to change or
 * cancel. init and cleanup clear what the recorder holds. After writing to a text box, a test lets
 * the event loop run before it looks into the box's widget.
 */
#include "support/msgboxes.h"
#include "support/testports.h"
#include "toolkit/combobox.h"
#include "toolkit/entrybox.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/msgbox.h"
#include "toolkit/textview.h"
#include "toolkit/timer.h"
#include "toolkit/togglebutton.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>
#include <functional>

namespace {

// One box of each style the windows use, and the other controls.
class Controls : public Form {
public:
    static Controls &instance() {
        static Controls *form = Form::adopt(new Controls);
        return *form;
    }

    EntryBox Multi;
    LineBox Single;
    LockedTextBox Locked;
    ToggleButton Toggle;
    ComboBox Combo;
    Label Left;
    Label Centred;

    // The codes as they arrived, in order, before the hook changed them. The list does not tell
    // which box a code came from.
    std::vector<int16_t> codes;
    // Gets the code by reference: 0 cancels the key, another value replaces it. When empty, keys
    // pass unchanged.
    std::function<void(int16_t &)> onKey;
    // Counts Click calls, whether a mouse click or a setValue caused them.
    int toggleClicks = 0;

private:
    Controls()
        : Form(QStringLiteral("控件"), 7200, 5760),
          Multi(*this, {120, 120, 3000, 1500, 0, 10.5}, EntryBox::VerticalScrollBar),
          Single(*this, {120, 1800, 3000, 300, 1, {}}, {}),
          Locked(*this, {3360, 120, 3000, 1500, 2, 10.5}),
          Toggle(*this, {120, 2400, 1455, 735, 3, 10.5}, QStringLiteral("字符格式(&H)"), QIcon()),
          Combo(*this, {3360, 1800, 1455, 300, 4, {}}, QStringLiteral("1200"),
                {QStringLiteral("9600"), QStringLiteral("600"), QStringLiteral("1200")}),
          Left(*this, {3360, 2400, 1455, 255, -1, {}}, QStringLiteral("左对齐"), Label::Left),
          Centred(*this, {3360, 2880, 1455, 255, -1, {}}, QStringLiteral("居中"), Label::Centre) {
        // The code is stored before the hook runs, so a cancelled key is still on record. The hook
        // is looked up at each key, so a test can exchange it without touching the KeyPress
        // handlers.
        auto record = [this](int16_t &key) {
            codes.push_back(key);
            if (onKey)
                onKey(key);
        };
        Multi.KeyPress = record;
        Single.KeyPress = record;
        Locked.KeyPress = record;
        Toggle.Click = [this] { ++toggleClicks; };
    }
};

// Null if the box's widget is not a QPlainTextEdit, so the tests that use it depend on that class.
QPlainTextEdit *editOf(EntryBox &box) {
    return qobject_cast<QPlainTextEdit *>(box.widget());
}

// The locked box is drawn by a TextView instead, whose text() gives line breaks as \n.
TextView *viewOf(LockedTextBox &box) {
    return qobject_cast<TextView *>(box.widget());
}

// Shows the window with the focus in `box`, ready for typing.
QWidget *focusOn(Control &box) {
    Controls &f = Controls::instance();
    f.Show();
    // QVERIFY cannot be used here, as it returns without a value; null tells the caller that the
    // window did not become active in time, and the caller verifies the pointer before sending
    // keys.
    if (!QTest::qWaitForWindowActive(f.window()))
        return nullptr;
    box.widget()->setFocus();
    // Delivers what is still queued, such as the focus change, so that the keys that follow meet
    // the box as the test has set it up.
    QCoreApplication::processEvents();
    return box.widget();
}

// Hands over finished text as an input method does, with no key press. sendEvent returns after the
// widget has handled the event, so the caller can compare the result at once.
void commit(QWidget *widget, const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Two ways of counting meet in these tests. In a box's Text, SelStart and textLength a line break
// is the two characters \r\n, while the Qt widget holds a single \n. A position in the widget is
// therefore smaller by one for each line break before it.
class TestTextBox : public QObject {
    Q_OBJECT

private slots:
    // The reset comes first, so that anything it might record is cleared by the lines after it.
    void init() {
        resetTool();
        Controls &f = Controls::instance();
        f.codes.clear();
        f.onKey = nullptr;
        f.toggleClicks = 0;
    }
    void cleanup() {
        // The hook goes before the reset, so that a lambda of the finished test can run neither
        // during it nor in the next test.
        Controls::instance().onKey = nullptr;
        resetTool();
    }

    void lineBreaksCountAsCrLf() {
        Controls &f = Controls::instance();
        f.Multi.setText(QStringLiteral("ab\r\ncd"));
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\ncd"));
        // 2 letters + 2 for the break + 2 letters = 6, and position 4 is just before the c.
        QCOMPARE(f.Multi.textLength(), 6);
        f.Multi.setSelStart(4);
        f.Multi.setSelText(QStringLiteral("X"));
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\nXcd"));
        QCOMPARE(f.Multi.SelStart(), 5);
        // The text is 7 characters long by now, so a start of 100 is cut to 7, the end.
        f.Multi.setSelStart(100);
        QCOMPARE(f.Multi.SelStart(), 7);
        f.Multi.setSelText(QStringLiteral("\r\nZ"));
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\nXcd\r\nZ"));
        // The three characters \r\nZ move the caret from 7 to 10.
        QCOMPARE(f.Multi.SelStart(), 10);

        f.Show();
        QCoreApplication::processEvents();
        QCOMPARE(editOf(f.Multi)->toPlainText(), QStringLiteral("ab\nXcd\nZ"));
        // Two line breaks stand before the caret, so 10 in the box is 10 - 2 = 8 in the widget.
        QCOMPARE(editOf(f.Multi)->textCursor().position(), 8);
    }

    void typedEnterBecomesCrLf() {
        Controls &f = Controls::instance();
        f.Multi.setText(QStringLiteral("abcd"));
        f.Multi.setSelStart(2);
        QWidget *w = focusOn(f.Multi);
        QVERIFY(w);
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\ncd"));
        // One Return moves the caret by two, from 2 to 4, because it enters both \r and \n.
        QCOMPARE(f.Multi.SelStart(), 4);
        QTest::keyClicks(w, QStringLiteral("xy"));
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\nxycd"));
        QCOMPARE(f.Multi.SelStart(), 6);
        // A write at the caret after typing lands behind the typed text.
        f.Multi.setSelText(QStringLiteral("!"));
        QCOMPARE(f.Multi.Text(), QStringLiteral("ab\r\nxy!cd"));
        // Three presses take the !, the y and the x. The fourth stands behind the break and must
        // remove \r and \n together, which brings the caret from 4 back to 2; half a break left
        // behind would show in the text.
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QCOMPARE(f.Multi.Text(), QStringLiteral("abcd"));
        QCOMPARE(f.Multi.SelStart(), 2);
    }

    void writesReachWidgetAfterOneTurn() {
        Controls &f = Controls::instance();
        f.Show();
        f.Multi.setText(QStringLiteral("第一行\r\n第二行"));
        f.Single.setText(QStringLiteral("单行"));
        // A single turn of the loop has to carry both writes, the one to the multi-line box and
        // the one to the line box.
        QCoreApplication::processEvents();
        QCOMPARE(editOf(f.Multi)->toPlainText(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(qobject_cast<QLineEdit *>(f.Single.widget())->text(), QStringLiteral("单行"));
    }

    void burstOfAppendsEndsInRightText() {
        Controls &f = Controls::instance();
        f.Show();
        f.Multi.setText(QStringLiteral("开始\r\n"));
        QCoreApplication::processEvents();
        QString model = QStringLiteral("开始\r\n");
        for (int i = 0; i < 1000; ++i) {
            // Nine pieces out of ten end in a comma and the tenth ends the line, for example "8,"
            // and then "9\r\n", so the burst mixes appends within a line with appends that start a
            // new one.
            const QString piece =
                i % 10 == 9 ? QStringLiteral("%1\r\n").arg(i) : QStringLiteral("%1,").arg(i);
            // setSelText writes at the caret, so moving it to the end first makes the write an
            // append.
            f.Multi.setSelStart(f.Multi.textLength());
            f.Multi.setSelText(piece);
            model += piece;
            // By now 501 pieces are in. This turn lets the widget take up an unfinished text, and
            // the remaining 499 must join on to it with nothing lost or doubled.
            if (i == 500) // a turn in the middle of the burst
                QCoreApplication::processEvents();
        }
        // The box's own text must be right at once, without waiting for the widget.
        QCOMPARE(f.Multi.Text(), model);
        QString display = model;
        display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The widget may need several turns to catch up, so this retries until the texts agree.
        QTRY_COMPARE(editOf(f.Multi)->toPlainText(), display);
        QCOMPARE(editOf(f.Multi)->textCursor().position(), display.size());
    }

    void keyPressCodes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("a") << int(Qt::Key_A) << 0 << QStringLiteral("a") << 97;
        QTest::newRow("Shift+A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << QStringLiteral("A")
                                 << 65;
        QTest::newRow("7") << int(Qt::Key_7) << 0 << QStringLiteral("7") << 55;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << QStringLiteral(" ") << 32;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QString() << 8;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << QString() << 13;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString() << 13;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << QString() << 27;
        // Ctrl with a letter gives the letter's place in the alphabet: A is 1, C is 3, Z is 26.
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << QString() << 1;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << QString() << 3;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << QString() << 26;
        // A Chinese character comes as its two-byte GBK code in a signed 16-bit number, so it is
        // negative: 0xD6D0 is 54992, and 54992 - 65536 = -10544. Comparisons elsewhere need the
        // same int16_t cast, because a plain 0xD6D0 would not be equal to it.
        QTest::newRow("中 typed") << int(Qt::Key_unknown) << 0 << QStringLiteral("中")
                                  << int(int16_t(0xD6D0));
        QTest::newRow("， full-width comma")
            << int(Qt::Key_unknown) << 0 << QStringLiteral("，") << int(int16_t(0xA3AC));
    }
    void keyPressCodes() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(int, code);
        Controls &f = Controls::instance();
        // Cancelling each key keeps the text as it is, so that this test is about the codes alone.
        f.onKey = [](int16_t &k) { k = 0; };
        for (TextBox *box : std::initializer_list<TextBox *>{&f.Multi, &f.Single}) {
            f.codes.clear();
            QWidget *w = focusOn(*box);
            QVERIFY(w);
            // Only the press is sent, and with its text given outright: a character such as 中 has
            // no Qt key of its own and can be told by its text alone.
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key(key), text,
                                Qt::KeyboardModifiers(modifiers));
            QCOMPARE(f.codes, std::vector<int16_t>{int16_t(code)});
        }
    }

    // A paste key is no character: it pastes, and the pasted text goes in as it stands at the
    // caret, line breaks and all; the handler sees none of it, and a handler that cancels every
    // key stops no paste.
    void pasteKeysPutTheTextInAsItStands_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
        // Both key combinations must behave alike, so the same steps run for each.
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    }
    void pasteKeysPutTheTextInAsItStands() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Controls &f = Controls::instance();
        f.onKey = [](int16_t &k) { k = 0; };
        QGuiApplication::clipboard()->setText(QStringLiteral("ax\r\n中\ty"));
        f.Multi.setText(QStringLiteral("<>"));
        // The caret stands between < and >, so the marks show whether the pasted text went in at
        // the caret and left its surroundings alone.
        f.Multi.setSelStart(1);
        QWidget *w = focusOn(f.Multi);
        QVERIFY(w);
        f.codes.clear();
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.codes, std::vector<int16_t>{});
        QCOMPARE(f.Multi.Text(), QStringLiteral("<ax\r\n中\ty>"));
        // The pasted text has 7 characters, counting \r, \n and the tab, so the caret goes from 1
        // to 8.
        QCOMPARE(f.Multi.SelStart(), 8);
        // A lone line feed is a line break too.
        QGuiApplication::clipboard()->setText(QStringLiteral("1\n2"));
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.Multi.Text(), QStringLiteral("<ax\r\n中\ty1\r\n2>"));
        QCOMPARE(f.codes, std::vector<int16_t>{});
    }

    // Selecting all and copying change nothing: a handler that cancels their codes still sees
    // them, and the box still does them.
    void selectAllAndCopyOutliveACancel() {
        Controls &f = Controls::instance();
        f.onKey = [](int16_t &k) { k = 0; };
        for (TextBox *box : std::initializer_list<TextBox *>{&f.Multi, &f.Single}) {
            f.codes.clear();
            box->setText(QStringLiteral("D7:EF:"));
            // The caret starts in the middle with nothing selected, so the start of 0 and length
            // of 6 found below must come from Ctrl+A.
            box->setSelStart(2);
            QWidget *w = focusOn(*box);
            QVERIFY(w);
            // Emptied first, so that the text found there afterwards can only come from Ctrl+C.
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(f.codes, (std::vector<int16_t>{1, 3}));
            QCOMPARE(box->SelStart(), 0);
            QCOMPARE(box->SelLength(), 6);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("D7:EF:"));
            QCOMPARE(box->Text(), QStringLiteral("D7:EF:"));
        }
    }

    // An Alt or Ctrl chord that no access key or command takes is not typed text.
    void chordsAreNeverTyped_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+Z") << int(Qt::Key_Z) << int(Qt::AltModifier);
        QTest::newRow("Alt+Shift+Q") << int(Qt::Key_Q) << int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Alt+7") << int(Qt::Key_7) << int(Qt::AltModifier);
        QTest::newRow("Ctrl+Alt+D") << int(Qt::Key_D) << int(Qt::AltModifier | Qt::ControlModifier);
        QTest::newRow("Ctrl+7") << int(Qt::Key_7) << int(Qt::ControlModifier);
    }
    void chordsAreNeverTyped() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Controls &f = Controls::instance();
        // No hook is set here, so nothing cancels the keys: if the text stays the same, the box
        // itself has refused them.
        for (TextBox *box : std::initializer_list<TextBox *>{&f.Multi, &f.Single}) {
            box->setText(QStringLiteral("D7:"));
            // At the end of the text, where a typed character would be added behind the colon.
            box->setSelStart(3);
            QWidget *w = focusOn(*box);
            QVERIFY(w);
            QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(box->Text(), QStringLiteral("D7:"));
        }
        // Compared once after the loop: neither box may have reported a code.
        QCOMPARE(f.codes, std::vector<int16_t>{});
    }

    void cancelledKeyChangesNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typedUncancelled");
        QTest::newRow("x") << int(Qt::Key_X) << 0 << QStringLiteral("ab\r\ncxd");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QStringLiteral("ab\r\nd");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << QStringLiteral("ab\r\nc\r\nd");
    }
    void cancelledKeyChangesNothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typedUncancelled);
        Controls &f = Controls::instance();
        QGuiApplication::clipboard()->setText(QStringLiteral("贴"));
        // The same key runs twice. The uncancelled run proves that the key does something at this
        // place; without it, the cancelled run would also pass for a key that never has an effect.
        for (bool cancel : {true, false}) {
            f.onKey = [cancel](int16_t &k) {
                if (cancel)
                    k = 0;
            };
            f.Multi.setText(QStringLiteral("ab\r\ncd"));
            // Position 5 lies between c and d, as the break takes up 2 and 3. Backspace therefore
            // removes the c and leaves ab\r\nd.
            f.Multi.setSelStart(5);
            QWidget *w = focusOn(f.Multi);
            QVERIFY(w);
            QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(f.Multi.Text(), cancel ? QStringLiteral("ab\r\ncd") : typedUncancelled);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("贴"));
    }

    void changedCodeInsertsItsCharacter_data() {
        QTest::addColumn<int>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a to B") << int('B') << QStringLiteral("xBy");
        QTest::newRow("a to 中 D6D0") << int(int16_t(0xD6D0)) << QStringLiteral("x中y");
        // The codes 13 and 8 act as their keys do and are not entered as characters: 13 puts in a
        // line break, and 8 removes the x before the caret.
        QTest::newRow("a to Enter") << 13 << QStringLiteral("x\r\ny");
        QTest::newRow("a to Backspace") << 8 << QStringLiteral("y");
    }
    void changedCodeInsertsItsCharacter() {
        QFETCH(int, replacement);
        QFETCH(QString, expected);
        Controls &f = Controls::instance();
        f.onKey = [replacement](int16_t &k) {
            if (k == 'a')
                k = int16_t(replacement);
        };
        f.Multi.setText(QStringLiteral("xy"));
        f.Multi.setSelStart(1);
        QWidget *w = focusOn(f.Multi);
        QVERIFY(w);
        QTest::keyClick(w, 'a');
        QCOMPARE(f.Multi.Text(), expected);
    }

    void inputMethodCommitPassesKeyPress_data() {
        QTest::addColumn<bool>("multiLine");
        QTest::newRow("multi-line") << true;
        QTest::newRow("one-line") << false;
    }
    void inputMethodCommitPassesKeyPress() {
        QFETCH(bool, multiLine);
        Controls &f = Controls::instance();
        // The two arms have different classes, so one is cast to the common base to let the other
        // convert to it.
        TextBox &box = multiLine ? static_cast<TextBox &>(f.Multi) : f.Single;
        // Covers three outcomes in one commit: 中 is cancelled, 文 passes unchanged and b becomes B.
        f.onKey = [](int16_t &k) {
            if (k == int16_t(0xD6D0)) // 中
                k = 0;
            else if (k == 'b')
                k = 'B';
        };
        box.setText(QStringLiteral("<>"));
        box.setSelStart(1);
        QWidget *w = focusOn(box);
        QVERIFY(w);
        // The committed text is taken apart, and its characters go to KeyPress one by one in
        // order. What is left of the three, 文B, goes in at 1 and brings the caret to 3.
        commit(QApplication::focusWidget(), QStringLiteral("中文b"));
        QCOMPARE(f.codes, (std::vector<int16_t>{int16_t(0xD6D0), int16_t(0xCEC4), int16_t('b')}));
        QCOMPARE(box.Text(), QStringLiteral("<文B>"));
        QCOMPARE(box.SelStart(), 3);
        // A commit nobody changes goes in as it came.
        f.onKey = nullptr;
        commit(QApplication::focusWidget(), QStringLiteral("数传"));
        QCOMPARE(box.Text(), QStringLiteral("<文B数传>"));
    }

    // Keys that would type, delete, break the line, paste or cut in an ordinary box; in the locked
    // one they must all leave the text alone.
    void lockedBoxTakesNoTypingButSelectsAndCopies_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("x") << int(Qt::Key_X) << 0;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    }
    void lockedBoxTakesNoTypingButSelectsAndCopies() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Controls &f = Controls::instance();
        const QString text = QStringLiteral("收到\r\nabc");
        f.Locked.setText(text);
        // Behind 收到 and before the line break, so that Backspace and Delete would both have
        // something to remove.
        f.Locked.setSelStart(2);
        // Gives the paste keys something to paste: if one got through, 贴 would appear in the text.
        QGuiApplication::clipboard()->setText(QStringLiteral("贴"));
        QWidget *w = focusOn(f.Locked);
        QVERIFY(w);
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // An input method brings text without a key press, so it is tried as well after the key.
        commit(QApplication::focusWidget(), QStringLiteral("中"));
        QCOMPARE(f.Locked.Text(), text);
        // The widget is compared too, as it could show a change that the box's own text does not
        // have.
        QCOMPARE(viewOf(f.Locked)->text(), QStringLiteral("收到\nabc"));

        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.Locked.SelStart(), 0);
        QCOMPARE(f.Locked.SelLength(), text.size());
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        // The clipboard may give a line break as \r\n, as \n or as Unicode's paragraph separator,
        // which Qt uses in selected text. All are brought to \n, so that the comparison does not
        // depend on the form.
        QString copied = QGuiApplication::clipboard()->text();
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        copied.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
        QCOMPARE(copied, QStringLiteral("收到\nabc"));
        // The tool's own writes still go in.
        f.Locked.setSelStart(f.Locked.textLength());
        f.Locked.setSelText(QStringLiteral("\r\n新"));
        QCOMPARE(f.Locked.Text(), text + QStringLiteral("\r\n新"));
        QTRY_COMPARE(viewOf(f.Locked)->text(), QStringLiteral("收到\nabc\n新"));
    }

    void toggleButtonValueAndClick() {
        Controls &f = Controls::instance();
        f.Show();
        QCOMPARE(f.Toggle.Value(), 0);
        QCOMPARE(f.Toggle.Caption(), QStringLiteral("字符格式(&H)"));
        auto *button = qobject_cast<QToolButton *>(f.Toggle.widget());
        QVERIFY(button);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.Toggle.Value(), 1);
        QVERIFY(button->isChecked());
        // Click runs once for each change of the value: two mouse clicks make 2, setValue(1) makes
        // 3, the repeated setValue(1) leaves it at 3, and setValue(0) makes 4. A handler therefore
        // also runs when the program sets the value.
        QCOMPARE(f.toggleClicks, 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.Toggle.Value(), 0);
        QCOMPARE(f.toggleClicks, 2);

        f.Toggle.setValue(1);
        QCOMPARE(f.Toggle.Value(), 1);
        QCOMPARE(f.toggleClicks, 3);
        f.Toggle.setValue(1); // no change, no click
        QCOMPARE(f.toggleClicks, 3);
        f.Toggle.setValue(0);
        QCOMPARE(f.toggleClicks, 4);
        f.Toggle.setCaption(QStringLiteral("HEX格式"));
        QCOMPARE(button->text(), QStringLiteral("HEX格式"));

        // A new load starts raised with the design caption.
        f.Toggle.setValue(1);
        QVERIFY(f.Unload());
        QCOMPARE(f.Toggle.Value(), 0);
        QCOMPARE(f.Toggle.Caption(), QStringLiteral("字符格式(&H)"));
    }

    void comboBoxEditableUnsorted() {
        Controls &f = Controls::instance();
        f.Show();
        const QStringList list{QStringLiteral("9600"), QStringLiteral("600"),
                               QStringLiteral("1200")};
        QCOMPARE(f.Combo.Text(), QStringLiteral("1200"));
        QCOMPARE(f.Combo.List(), list);
        auto *combo = qobject_cast<QComboBox *>(f.Combo.widget());
        QVERIFY(combo && combo->isEditable());
        combo->setCurrentIndex(1); // picked from the list
        QCOMPARE(f.Combo.Text(), QStringLiteral("600"));
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        combo->setFocus();
        // With the old text selected, the typed abc replaces it and is not added to it.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("abc"));
        QCOMPARE(f.Combo.Text(), QStringLiteral("abc"));
        // An editable QComboBox by default adds the entered text to its list on Return; the list
        // compared below must still have its three entries.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(f.Combo.Text(), QStringLiteral("abc"));
        QCOMPARE(f.Combo.List(), list); // typed text is not added
        // 4800 is not in the list, and the box must take it all the same.
        f.Combo.setText(QStringLiteral("4800"));
        QCOMPARE(combo->currentText(), QStringLiteral("4800"));
        QVERIFY(f.Unload());
        QCOMPARE(f.Combo.Text(), QStringLiteral("1200"));
    }

    // What is typed stays as typed: a prefix of an entry is not completed to it, by Enter or
    // by leaving the box.
    void comboBoxKeepsATypedPrefix_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        // Each text is the start of an entry: 9 and 96 of 9600, 12 of 1200, 6 of 600. Qt's own
        // completion in an editable combo box could turn it into that entry.
        QTest::newRow("9, Enter") << QStringLiteral("9") << true;
        QTest::newRow("12, Enter") << QStringLiteral("12") << true;
        QTest::newRow("6, Tab") << QStringLiteral("6") << false;
        QTest::newRow("96, Tab") << QStringLiteral("96") << false;
    }
    void comboBoxKeepsATypedPrefix() {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        Controls &f = Controls::instance();
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        auto *combo = qobject_cast<QComboBox *>(f.Combo.widget());
        combo->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(combo->lineEdit(), typed);
        // Return and Tab are the two ways of finishing the entry, and Tab also moves the focus
        // away.
        QTest::keyClick(combo->lineEdit(), byEnter ? Qt::Key_Return : Qt::Key_Tab);
        QCOMPARE(f.Combo.Text(), typed);
        QCOMPARE(combo->lineEdit()->text(), typed);
    }

    void labelsAlign() {
        Controls &f = Controls::instance();
        f.Show();
        auto *left = qobject_cast<QLabel *>(f.Left.widget());
        auto *centred = qobject_cast<QLabel *>(f.Centred.widget());
        QCOMPARE(f.Left.Caption(), QStringLiteral("左对齐"));
        QCOMPARE(centred->text(), QStringLiteral("居中"));
        // alignment() holds the horizontal and vertical flags together, so the mask leaves just
        // the part compared here.
        QCOMPARE(left->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QCOMPARE(centred->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(left->focusPolicy(), Qt::NoFocus);
    }

    void timerTicksWhileEnabled() {
        // A new timer is stopped and already has its interval; it ticks once it is enabled.
        Timer timer(50);
        int ticks = 0;
        timer.TimerEvent = [&] { ++ticks; };
        QVERIFY(!timer.Enabled());
        QCOMPARE(timer.Interval(), 50);
        timer.setInterval(10);
        QCOMPARE(timer.Interval(), 10);
        timer.setEnabled(true);
        QVERIFY(timer.Enabled());
        QTRY_VERIFY(ticks >= 3);
        timer.setEnabled(false);
        QVERIFY(!timer.Enabled());
        const int stopped = ticks;
        // At 10 ms a running timer would tick about ten times in this wait, so an unchanged count
        // shows that it has stopped.
        QTest::qWait(100);
        QCOMPARE(ticks, stopped);
        // A handler that stops its own timer gets no further tick.
        timer.TimerEvent = [&] {
            ++ticks;
            timer.setEnabled(false);
        };
        timer.setEnabled(true);
        QTRY_COMPARE(ticks, stopped + 1);
        // Long enough for several more ticks, had the stop from inside the handler not worked.
        QTest::qWait(60);
        QCOMPARE(ticks, stopped + 1);
    }

    void msgBoxTitleButtonAndIcon_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("exclamation");
        QTest::newRow("plain") << int(msgbox::NoIcon) << false;
        QTest::newRow("exclamation") << int(msgbox::Exclamation) << true;
    }
    void msgBoxTitleButtonAndIcon() {
        QFETCH(int, icon);
        QFETCH(bool, exclamation);
        // Made before the box is opened, since the call to MsgBox comes back only when the box has
        // closed, and what it showed is read afterwards.
        MessageBoxes boxes(30);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        // This timer can tick only while an event loop runs, and the test runs none itself between
        // here and the last check. A count above 0 therefore comes from the loop inside MsgBox.
        timer.start(1);
        msgbox::MsgBox(QStringLiteral("模块启动成功"), msgbox::Icon(icon));
        QCOMPARE(boxes.shown().size(), 1);
        const MessageBoxes::Shown &box = boxes.shown().first();
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, QStringLiteral("模块启动成功"));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QCOMPARE(box.exclamation, exclamation);
        QVERIFY(ticks > 0); // the box's own loop kept the timers going
    }
};

QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
