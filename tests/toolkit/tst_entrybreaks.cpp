/*
 * Drives an EntryBox with keys and program writes and compares two views of its text: what the box
 * reports through Text(), SelStart() and SelLength(), and what its QPlainTextEdit holds. A test
 * usually puts a text and a caret in place with shown(), edits it, compares the reported text with
 * a plain string edit, and then calls showsModel() or showsAsGivenWhole() to check the widget. The
 * tests share one EntryWindow, so cleanup() drops the key handler and unloads the window between
 * them.
 */
#include "hex/hexkeyfilter.h"
#include "support/linebreaks.h"
#include "toolkit/entrybox.h"
#include "toolkit/form.h"
#include "toolkit/textdisplay.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QtTest>
#include <functional>

// A long line in a box the user types into shows in paragraphs of at most
// EntryBox::kParagraph characters; the user and the handlers see the text as if the
// paragraphs were one line.

namespace {

constexpr int kWidth = EntryBox::kParagraph;

// The constructor is private, so instance() is the way to the one window. Its KeyPress handler is
// set once and passes keys on to onKey, which a test can swap without touching the box.
class EntryWindow : public Form {
public:
    static EntryWindow &instance() {
        static EntryWindow *form = Form::adopt(new EntryWindow);
        return *form;
    }
    EntryBox area{*this, {120, 120, 3585, 3855, 0, 10.5}, EntryBox::VerticalScrollBar};
    // Takes the key by reference, so a handler can change it. While this is empty the key goes
    // through as typed.
    std::function<void(int16_t &)> onKey;

private:
    EntryWindow() : Form(QStringLiteral("发送"), 4200, 4400) {
        // The check for an empty onKey is needed because calling an empty std::function throws.
        area.KeyPress = [this](int16_t &key) {
            if (onKey)
                onKey(key);
        };
    }
};

// The cast gives null for another widget type, and the callers use the result at once, so the box
// must be backed by a QPlainTextEdit.
QPlainTextEdit *editOf(EntryBox &box) {
    return qobject_cast<QPlainTextEdit *>(box.widget());
}

// Characters that tell every position from its neighbours.
QString digits(int length, int from = 0) {
    QString text;
    // Position i holds the last digit of from + i, so digits(4, 8) is "8901". A character lost or
    // doubled by an edit therefore shows up in a comparison.
    for (int i = 0; i < length; ++i)
        text += QChar(u'0' + (from + i) % 10);
    return text;
}

// Turns the model's line ends into the single LF the widget uses. CR LF has to go first: replacing
// lone CRs before it would make two line breaks of one pair. "a\r\nb\rc" becomes "a\nb\nc".
QString plain(QString model) {
    model.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    model.replace(u'\r', u'\n');
    return model;
}

using Keys = QList<int>; // Qt::Key, with Qt::ShiftModifier or'ed in for a shifted key

void press(QWidget *w, const Keys &keys) {
    for (int k : keys) {
        // One int carries both key and modifiers. The mask takes the modifier bits out here, and
        // its complement leaves the bare key code for the next line.
        const auto modifiers = Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask);
        QTest::keyClick(w, Qt::Key(k & ~Qt::KeyboardModifierMask), modifiers);
    }
}

// Returns null when the window does not become active, so callers must check the result before
// sending keys. The caret is a position in the model's text, which is why the text is set first.
// Pending events are run last, so that the test's keys meet a settled widget.
QWidget *shown(EntryBox &box, const QString &text, int caret) {
    EntryWindow &f = EntryWindow::instance();
    f.Show();
    if (!QTest::qWaitForWindowActive(f.window()))
        return nullptr;
    box.setText(text);
    box.setSelStart(caret);
    box.widget()->setFocus();
    QCoreApplication::processEvents();
    return box.widget();
}

// True when the display-only breaks in `shown` (the line breaks `expected` does not have) end
// paragraphs of half the width to the width, and only in lines longer than the width.
bool paragraphsInBounds(QStringView shown, QStringView expected) {
    // j walks through `expected`, `paragraph` counts characters since the last break of either
    // kind, and `line` counts them since the last break that `expected` has too. With a width of
    // 10, 14 characters shown as 7 + 7 pass; 4 + 10 fails because 4 is under half, and 11 + 3
    // because 11 is over the width.
    qsizetype j = 0;
    qsizetype paragraph = 0;
    qsizetype line = 0;
    bool split = false;
    for (const QChar ch : shown) {
        // Must be worked out before j moves on. A display-only break right after one of the text's
        // own breaks finds no match here, ends a paragraph of length 0 and so fails the half-width
        // check.
        const bool ownBreak = j < expected.size() && ch == expected[j] && ch == u'\n';
        if (j < expected.size() && ch == expected[j])
            ++j;
        if (ch != u'\n') {
            ++paragraph;
            ++line;
            continue;
        }
        if (paragraph > kWidth)
            return false;
        // A paragraph that ends at the text's own line break may be of any length up to the width;
        // the lower bound is for display-only breaks.
        if (!ownBreak && paragraph < kWidth / 2)
            return false;
        // A line that fits the width must not have been split at all.
        if (ownBreak && split && line <= kWidth)
            return false;
        split = ownBreak ? false : true;
        // The line's count runs on over a display-only break, while the paragraph's count starts
        // again at either kind.
        line = ownBreak ? 0 : line;
        paragraph = 0;
    }
    // The last line has no break after it, so the loop has not checked it. Its last paragraph has
    // no lower bound: a width of 10 allows 10 + 1.
    return paragraph <= kWidth && !(split && line <= kWidth);
}

// The widget shows the model's text with display-only breaks put in, each paragraph within its
// bounds, the caret between the same characters as the model's caret.
bool showsModel(EntryBox &box) {
    QCoreApplication::processEvents();
    const QString model = box.Text();
    QPlainTextEdit *edit = editOf(box);
    // QVERIFY leaves its function with a plain return, which a function returning bool cannot use.
    // The checks therefore run in a void lambda, and the result is read from the test's state
    // afterwards, which also counts a failure from earlier in the same test.
    [&] {
        const QString shown = edit->toPlainText();
        QVERIFY(onlyBreaksAdded(shown, plain(model)));
        QVERIFY(paragraphsInBounds(shown, plain(model)));
        const QTextCursor cursor = edit->textCursor();
        // The moving end of the selection is the caret. With SelStart 10 and SelLength 4 that is
        // 14 when the cursor lies after its anchor, and 10 when it lies before it.
        int caret = box.SelStart() + (cursor.position() > cursor.anchor() ? box.SelLength() : 0);
        if (caret > 0 && model.mid(caret - 1, 2) == QLatin1String("\r\n"))
            --caret; // the widget has no place inside a CR LF pair
        const int at = cursor.position();
        // The text before the caret and the text after it are compared apart. A caret one model
        // character off would fail at least one of the two, though the whole text still matched.
        QVERIFY(onlyBreaksAdded(QStringView(shown).first(at), plain(model.first(caret))));
        QVERIFY(onlyBreaksAdded(QStringView(shown).sliced(at), plain(model.sliced(caret))));
    }();
    return !QTest::currentTestFailed();
}

// A text given whole, or written at its lines' ends, shows as the plain rule breaks it.
bool showsAsGivenWhole(EntryBox &box) {
    QCoreApplication::processEvents();
    // Stricter than showsModel(), which accepts breaks anywhere within the bounds: here they must
    // stand exactly where a TextDisplay built afresh from the model puts them.
    [&] {
        QVERIFY(showsModel(box));
        QCOMPARE(editOf(box)->toPlainText(), TextDisplay(box.Text(), {kWidth, 0, 0}).text());
    }();
    return !QTest::currentTestFailed();
}

} // namespace

class TestEntryBreaks : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failure, so a
    // handler or text left by one cannot reach the next.
    void cleanup() {
        EntryWindow::instance().onKey = nullptr;
        EntryWindow::instance().Unload();
    }

    void longLinesShowInShortParagraphs_data() {
        QTest::addColumn<QString>("model");
        QString hex;
        // 1200 groups such as "0A:" make one line of 3600 characters; the values start again at 00
        // after FF.
        for (int i = 0; i < 1200; ++i)
            hex += QStringLiteral("%1:").arg(i % 256, 2, 16, QChar(u'0')).toUpper();
        QTest::newRow("hex, one line") << hex;
        QTest::newRow("exactly one paragraph") << digits(kWidth);
        QTest::newRow("two paragraphs, then CR LF")
            << digits(2 * kWidth) + QStringLiteral("\r\nab");
        // Mixes the three kinds of line end, with lines under and over the width side by side.
        QTest::newRow("short lines, a long one, lone CR and LF")
            << QStringLiteral("ab\r\n") + digits(2500) + QStringLiteral("\rcd\n") + digits(1100);
    }
    void longLinesShowInShortParagraphs() {
        QFETCH(QString, model);
        EntryWindow &f = EntryWindow::instance();
        QWidget *w = shown(f.area, model, 0);
        QVERIFY(w);
        QCOMPARE(f.area.Text(), model);
        QCOMPARE(f.area.textLength(), model.size());
        QVERIFY(showsAsGivenWhole(f.area));
        // What leaves the box has the model's line breaks only.
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.area.SelStart(), 0);
        // The selection is counted in model characters: a CR LF pair counts as two and a
        // display-only break as none.
        QCOMPARE(f.area.SelLength(), model.size());
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        // The clipboard has a single LF for each of the model's line ends, hence plain().
        QCOMPARE(QGuiApplication::clipboard()->text(), plain(model));
    }

    // Keys at and around a display-only break act on the characters beside it, as in one line.
    void keysAtABreak_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("caret");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        // True where the edited text must break just as if set anew. False where the edit falls
        // inside a long line, whose breaks need only stay within bounds.
        QTest::addColumn<bool>("asGivenWhole");
        const QString two = digits(2100);
        QTest::newRow("type at a break")
            << two << kWidth << Keys{Qt::Key_Q} << QString(two).insert(kWidth, u'q') << kWidth + 1
            << false;
        QTest::newRow("Backspace at a break")
            << two << kWidth << Keys{Qt::Key_Backspace} << QString(two).remove(kWidth - 1, 1)
            << kWidth - 1 << false;
        QTest::newRow("Delete at a break") << two << kWidth << Keys{Qt::Key_Delete}
                                           << QString(two).remove(kWidth, 1) << kWidth << false;
        // The break costs no key press: one Left goes from kWidth to kWidth - 1, the letter lands
        // there, and the caret ends at kWidth.
        QTest::newRow("Left over a break, type")
            << two << kWidth << Keys{Qt::Key_Left, Qt::Key_Q}
            << QString(two).insert(kWidth - 1, u'q') << kWidth << false;
        QTest::newRow("Right over a break, type")
            << two << kWidth - 1 << Keys{Qt::Key_Right, Qt::Key_Right, Qt::Key_Q}
            << QString(two).insert(kWidth + 1, u'q') << kWidth + 2 << false;
        // This row and the next reach the break from the left, where Delete must take the
        // character after it and Backspace the one before it.
        QTest::newRow("Right to a break, Delete")
            << two << kWidth - 1 << Keys{Qt::Key_Right, Qt::Key_Delete}
            << QString(two).remove(kWidth, 1) << kWidth << false;
        QTest::newRow("Right to a break, Backspace")
            << two << kWidth - 1 << Keys{Qt::Key_Right, Qt::Key_Backspace}
            << QString(two).remove(kWidth - 1, 1) << kWidth - 1 << false;
        // Enter adds two model characters, CR and LF, so the caret moves on by two.
        QTest::newRow("Enter at a break")
            << two << kWidth << Keys{Qt::Key_Return}
            << QString(two).insert(kWidth, QStringLiteral("\r\n")) << kWidth + 2 << false;
        // Position 1502 is the start of the second line. One Backspace takes both CR and LF,
        // leaving a line of 3000 characters with the caret at 1500.
        QTest::newRow("Backspace joins two lines into a long one")
            << digits(1500) + QStringLiteral("\r\n") + digits(1500) << 1502
            << Keys{Qt::Key_Backspace} << digits(1500) + digits(1500) << 1500 << false;
        QTest::newRow("type at the end into a new paragraph")
            << digits(kWidth) << kWidth << Keys{Qt::Key_Q, Qt::Key_W}
            << digits(kWidth) + QStringLiteral("qw") << kWidth + 2 << true;
        QTest::newRow("Backspace at the end back to one paragraph")
            << digits(kWidth + 1) << kWidth + 1 << Keys{Qt::Key_Backspace} << digits(kWidth)
            << kWidth << true;
        // Two presses empty the second paragraph, and the third takes the last character of the
        // first.
        QTest::newRow("Backspace over the whole second paragraph")
            << digits(kWidth + 2) << kWidth + 2
            << Keys{Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace} << digits(kWidth - 1)
            << kWidth - 1 << true;
        // The two letters move the caret from 500 to 502, where Delete takes the digit that stood
        // at 500 before.
        QTest::newRow("keys in the middle of a long line")
            << digits(2500) << 500 << Keys{Qt::Key_Q, Qt::Key_W, Qt::Key_Delete}
            << QString(digits(2500)).insert(500, QStringLiteral("qw")).remove(502, 1) << 502
            << false;
    }
    void keysAtABreak() {
        QFETCH(QString, model);
        QFETCH(int, caret);
        QFETCH(Keys, keys);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        QFETCH(bool, asGivenWhole);
        EntryWindow &f = EntryWindow::instance();
        QWidget *w = shown(f.area, model, caret);
        QVERIFY(w);
        press(w, keys);
        QCOMPARE(f.area.Text(), expected);
        QCOMPARE(f.area.SelStart(), expectedCaret);
        QVERIFY(asGivenWhole ? showsAsGivenWhole(f.area) : showsModel(f.area));
    }

    // A selection across a break counts model characters; copying, cutting and pasting it back
    // carry no display-only break.
    void selectionAcrossABreak_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        const int shiftRight = int(Qt::Key_Right) | int(Qt::ShiftModifier);
        const int shiftLeft = int(Qt::Key_Left) | int(Qt::ShiftModifier);
        // Four steps from kWidth - 2 select two characters on either side of the break. The next
        // row covers the same range from the right, and SelStart must still be its lower end.
        QTest::newRow("Shift+Right over it")
            << kWidth - 2 << Keys{shiftRight, shiftRight, shiftRight, shiftRight} << kWidth - 2
            << 4;
        QTest::newRow("Shift+Left over it")
            << kWidth + 2 << Keys{shiftLeft, shiftLeft, shiftLeft, shiftLeft} << kWidth - 2 << 4;
    }
    void selectionAcrossABreak() {
        QFETCH(int, caret);
        QFETCH(Keys, keys);
        QFETCH(int, start);
        QFETCH(int, length);
        EntryWindow &f = EntryWindow::instance();
        const QString model = digits(3000);
        QWidget *w = shown(f.area, model, caret);
        QVERIFY(w);
        press(w, keys);
        QCOMPARE(f.area.SelStart(), start);
        QCOMPARE(f.area.SelLength(), length);
        const QString selected = model.mid(start, length);
        QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);
        // Copy, cut and paste build on one another: the cut leaves the caret at `start` and the
        // same text on the clipboard, so the paste must restore the model.
        QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(f.area.Text(), QString(model).remove(start, length));
        QVERIFY(showsModel(f.area));
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.area.Text(), model);
        QCOMPARE(f.area.SelStart(), start + length);
        QVERIFY(showsModel(f.area));
    }

    // The handlers' writes land where the model says, whatever breaks stand there.
    void writesAtABreak_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("written");
        const QString line = digits(2 * kWidth + 5);
        QTest::newRow("a character at a break") << line << kWidth << QStringLiteral("x");
        QTest::newRow("a line break at a break") << line << kWidth << QStringLiteral("\r\n");
        QTest::newRow("at the end") << line << line.size() << QStringLiteral("yz");
        // The caret stands between CR and LF, a place the widget does not have. After the write
        // the CR ends the first line, and the LF ends a line holding only "w".
        QTest::newRow("into a CR LF pair, making it lone CR and LF")
            << digits(kWidth) + QStringLiteral("\r\n") + digits(kWidth) << kWidth + 1
            << QStringLiteral("w");
        // The written CR joins the LF after it, so the model's caret ends inside the new pair;
        // showsModel() steps it back by one for the widget.
        QTest::newRow("CR before a lone LF makes a pair")
            << digits(kWidth) + QStringLiteral("\n") + digits(kWidth) << kWidth
            << QStringLiteral("\r");
        QTest::newRow("a long text into a short line")
            << QStringLiteral("ab\r\ncd") << 1 << digits(3 * kWidth);
    }
    void writesAtABreak() {
        QFETCH(QString, model);
        QFETCH(int, caret);
        QFETCH(QString, written);
        EntryWindow &f = EntryWindow::instance();
        QVERIFY(shown(f.area, model, caret));
        // Nothing is selected, so this inserts at the caret and leaves the caret after the written
        // text.
        f.area.setSelText(written);
        QCOMPARE(f.area.Text(), QString(model).insert(caret, written));
        QCOMPARE(f.area.SelStart(), caret + written.size());
        QVERIFY(showsModel(f.area));
    }

    // The send area in hex form: digits typed at the end, past a paragraph, and taken back.
    void hexTypingAtTheEnd() {
        EntryWindow &f = EntryWindow::instance();
        f.onKey = [&f](int16_t &key) { hexkeyfilter(key, f.area); };
        // Whole groups of three fill the paragraph up to at most two characters, so the four added
        // below always need a second paragraph.
        QString model = QStringLiteral("D7:").repeated(kWidth / 3);
        QWidget *w = shown(f.area, model, 0);
        QVERIFY(w);
        // Three keys add four characters, because the colon after "AB" comes without a key; that
        // is why four Backspaces follow. The caret started at 0, yet the text is expected to grow
        // at its end.
        QTest::keyClicks(w, QStringLiteral("ab1"));
        QCOMPARE(f.area.Text(), model + QStringLiteral("AB:1"));
        QVERIFY(showsAsGivenWhole(f.area));
        QCOMPARE(editOf(f.area)->document()->blockCount(), 2);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(w, Qt::Key_Backspace);
        QCOMPARE(f.area.Text(), model);
        QVERIFY(showsAsGivenWhole(f.area));
        QCOMPARE(editOf(f.area)->document()->blockCount(), 1);
    }

    // Undo never brings a display-only break back as a line break: a text that has them keeps
    // no history, a text without them keeps it.
    void undoKeepsTheText() {
        EntryWindow &f = EntryWindow::instance();
        QWidget *w = shown(f.area, QStringLiteral("ab"), 2);
        QVERIFY(w);
        QTest::keyClicks(w, QStringLiteral("cd"));
        // One undo takes back both letters, as they were typed in one run.
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.area.Text(), QStringLiteral("ab"));

        const QString model = digits(kWidth + 10);
        QVERIFY(shown(f.area, model, 5));
        QTest::keyClick(w, Qt::Key_Q);
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        // The typed letter stays: with a line this long, Ctrl+Z has nothing to go back to.
        QCOMPARE(f.area.Text(), QString(model).insert(5, u'q'));
        QVERIFY(showsModel(f.area));
    }

    // Random keys and writes anywhere in lines long and short: the box holds the text a plain
    // buffer holds for the same edits, and shows it as the plain rule does.
    void randomEditsAgreeWithAPlainBuffer() {
        EntryWindow &f = EntryWindow::instance();
        // The fixed seed gives the same edits on every run, so a failing step can be reached
        // again.
        QRandomGenerator random(7);
        QString start = digits(2600) + QStringLiteral("\r\nab\r\n") + digits(1500, 3);
        QWidget *w = shown(f.area, start, 0);
        QVERIFY(w);
        TextBuffer reference;
        reference.setText(start);
        for (int step = 0; step < 300; ++step) {
            const QString &text = reference.Text();
            // The upper bound is exclusive, so the + 1 lets the caret also stand at the end of the
            // text.
            int caret = random.bounded(reference.textLength() + 1);
            // The widget puts no caret inside a CR LF pair.
            if (caret > 0 && caret < text.size() && text[caret - 1] == u'\r' &&
                text[caret] == u'\n')
                --caret;
            f.area.setSelStart(caret);
            reference.setSelStart(caret);
            QCoreApplication::processEvents();
            // A Backspace drawn at the start or a Delete drawn at the end matches no branch; such
            // a step makes no edit but still runs the checks below.
            const int what = random.bounded(5);
            if (what == 0) {
                const QString written =
                    random.bounded(2) ? QStringLiteral("\r\n") : digits(random.bounded(1, 1200));
                f.area.setSelText(written);
                reference.setSelText(written);
            } else if (what == 1) {
                QTest::keyClick(w, Qt::Key_X);
                reference.setSelText(QStringLiteral("x"));
            } else if (what == 2) {
                QTest::keyClick(w, Qt::Key_Return);
                reference.setSelText(QStringLiteral("\r\n"));
            } else if (what == 3 && caret > 0) {
                QTest::keyClick(w, Qt::Key_Backspace);
                // Backspace after a CR LF pair takes both characters. In the starting text the
                // first pair is at 2600 and 2601, so from caret 2602 n is 2 and the selection
                // starts at 2600. It is worked out before `reference` changes.
                const int n = caret > 1 && text.mid(caret - 2, 2) == QLatin1String("\r\n") ? 2 : 1;
                reference.select(caret - n, n);
                reference.setSelText(QString());
            } else if (what == 4 && caret < reference.textLength()) {
                QTest::keyClick(w, Qt::Key_Delete);
                // The same rule forwards: Delete just before a pair takes both characters.
                const int n = text.mid(caret, 2) == QLatin1String("\r\n") ? 2 : 1;
                reference.select(caret, n);
                reference.setSelText(QString());
            }
            QCOMPARE(f.area.Text(), reference.Text());
            QCOMPARE(f.area.SelStart(), reference.SelStart());
            QVERIFY2(showsModel(f.area), qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }
};

QTEST_MAIN(TestEntryBreaks)
#include "tst_entrybreaks.moc"
