#include "toolkit/form.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/redrawpace.h"
#include "toolkit/textview.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>
#include <memory>

// The view keeps what it has drawn and paints only the rows that change. Each case runs the
// same steps on such a view and on one that repaints everything at every change (the plain
// way), and after each step compares what is on the screen: the kept view against itself
// repainted whole, and against the plain one, with the same text, selection and accessible
// text.

namespace {

struct Shown {
    QWidget window;
    TextView *view = nullptr;

    explicit Shown(bool keeps, Qt::FocusPolicy focus = Qt::NoFocus) {
        window.resize(320, 240);
        view = new TextView(&window);
        view->setFocusPolicy(focus); // two windows, one focus: no caret unless asked for
        view->setGeometry(0, 0, 320, 240);
        view->setKeepsDrawing(keeps);
        window.show();
    }

    // What the screen shows of the viewport: the window's backing store, as painted so far.
    QImage onScreen() const {
        const QRect area(view->viewport()->mapTo(&window, QPoint()), view->viewport()->size());
        return window.screen()
            ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString numbered(int first, int count, const QString &body) {
    QString text;
    for (int i = first; i < first + count; ++i)
        text += QStringLiteral("%1 %2\n").arg(i).arg(body);
    return text;
}

QString accessibleText(TextView *view) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view);
    return face && face->textInterface()
               ? face->textInterface()->text(0, face->textInterface()->characterCount())
               : QString();
}

QImage onScreen(TextView *view) {
    QWidget *window = view->window();
    const QRect area(view->viewport()->mapTo(window, QPoint()), view->viewport()->size());
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage();
}

using Step = std::function<void(TextView *, int)>;

// The receive path: the head cut, lines appended, the caret at the end, the end in view.
void receiveLine(TextView *view, int i, const QString &body) {
    const int cut = view->paragraphCount() > 40 ? view->headLength(3) : 0;
    view->dropHeadAndAppend(cut, numbered(i, 1, body));
    view->setSelection(view->length(), view->length());
    view->scrollToEnd();
}

class ReceiveWindow : public Form {
public:
    ReceiveWindow() : Form(QStringLiteral("receive"), 4000, 4400) {}
    LockedTextBox area{*this, {0, 0, 3585, 3855, 0, 10.5}};
};

} // namespace

Q_DECLARE_METATYPE(Step)

class TestTextViewDrawing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setCursorFlashTime(0); // no blinking between two looks
        QAccessible::setActive(true);
    }

    void keptDrawingShowsWhatThePlainOneShows_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<Step>("step");
        const QString wide = QString(60, QChar(0x6570)); // 数, wider than the view: it wraps
        QTest::newRow("lines arrive at the end")
            << numbered(0, 30, QStringLiteral("abc")) << true
            << Step([](TextView *v, int i) { receiveLine(v, 30 + i, QStringLiteral("abc")); });
        QTest::newRow("wrapped double-byte lines arrive")
            << numbered(0, 20, wide) << true
            << Step([wide](TextView *v, int i) { receiveLine(v, 20 + i, wide.left(10 + 7 * i)); });
        QTest::newRow("the last line grows and wraps")
            << numbered(0, 30, QStringLiteral("x")) << true << Step([](TextView *v, int i) {
                   v->dropHeadAndAppend(0, QString(7 + i, QChar(u'a' + i % 26)));
                   v->setSelection(v->length(), v->length());
                   v->scrollToEnd();
               });
        QTest::newRow("the selection moves while lines arrive")
            << numbered(0, 30, QStringLiteral("sel")) << true << Step([](TextView *v, int i) {
                   receiveLine(v, 30 + i, QStringLiteral("sel"));
                   v->setSelection(v->length() - 5 * i - 20, v->length() - 3 * i);
               });
        QTest::newRow("scrolled up and down by the bar")
            << numbered(0, 80, QStringLiteral("bar")) << true << Step([](TextView *v, int i) {
                   const int values[] = {0, 3, 2, 30, 31, 60, 10, 11, 9, 0};
                   v->verticalScrollBar()->setValue(values[i % 10]);
               });
        QTest::newRow("lines arrive while scrolled up")
            << numbered(0, 60, QStringLiteral("up")) << true << Step([](TextView *v, int i) {
                   v->verticalScrollBar()->setValue(5);
                   v->dropHeadAndAppend(i % 3 == 0 ? v->headLength(2) : 0,
                                        numbered(60 + i, 2, QStringLiteral("up")));
               });
        QTest::newRow("replaced whole")
            << numbered(0, 30, QStringLiteral("old")) << true << Step([](TextView *v, int i) {
                   v->setText(numbered(i, 25 + i, QStringLiteral("new")));
                   v->scrollToEnd();
               });
        QTest::newRow("unwrapped, scrolled sideways")
            << numbered(0, 30, QString(80, u'w')) << false << Step([](TextView *v, int i) {
                   receiveLine(v, 30 + i, QString(40 + i * 9, u'w'));
                   v->horizontalScrollBar()->setValue((i % 3) * 40);
               });
    }

    void keptDrawingShowsWhatThePlainOneShows() {
        QFETCH(QString, start);
        QFETCH(bool, wrap);
        QFETCH(Step, step);
        Shown kept(true);
        Shown plain(false);
        for (Shown *shown : {&kept, &plain}) {
            shown->view->setWrapping(wrap);
            QVERIFY(QTest::qWaitForWindowExposed(&shown->window));
            shown->view->setText(start);
            shown->view->scrollToEnd();
        }
        settle();
        for (int i = 0; i < 24; ++i) {
            step(kept.view, i);
            step(plain.view, i);
            settle();
            const QImage drawn = kept.onScreen();
            QCOMPARE(drawn, plain.onScreen());
            kept.view->viewport()->repaint();
            QCOMPARE(drawn, kept.onScreen());
            QCOMPARE(kept.view->text(), plain.view->text());
            QCOMPARE(kept.view->anchor(), plain.view->anchor());
            QCOMPARE(kept.view->position(), plain.view->position());
            QCOMPARE(accessibleText(kept.view), accessibleText(plain.view));
        }
    }

    // The caret, which only a focused view draws, moves with the rows and leaves none behind.
    void caretMovesWithTheRows() {
        Shown kept(true, Qt::StrongFocus);
        QVERIFY(QTest::qWaitForWindowExposed(&kept.window));
        QApplication::setActiveWindow(&kept.window);
        kept.view->setFocus();
        QTRY_VERIFY(kept.view->hasFocus());
        kept.view->setText(numbered(0, 30, QStringLiteral("caret")));
        kept.view->scrollToEnd();
        settle();
        for (int i = 0; i < 20; ++i) {
            receiveLine(kept.view, 30 + i, QStringLiteral("caret"));
            if (i % 4 == 1)
                kept.view->setSelection(kept.view->length() - 9, kept.view->length() - 9);
            settle();
            const QImage drawn = kept.onScreen();
            kept.view->viewport()->repaint();
            QCOMPARE(drawn, kept.onScreen());
        }
    }

    // The same in a window's receive area, where the box paces the view.
    void aReceiveAreaPaintsTheNewRowsOnly() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        auto *view = qobject_cast<TextView *>(window.area.widget());
        QVERIFY(view);
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("%1\r\n").arg(i, 8, 10, QLatin1Char('0'));
        window.area.setText(text);
        window.area.setSelStart(window.area.textLength());
        window.area.flushToWidget();
        settle();
        for (int i = 40; i < 50; ++i) {
            const quint64 before = view->rowsPainted();
            window.area.setSelText(QStringLiteral("%1\r\n").arg(i, 8, 10, QLatin1Char('0')));
            window.area.flushToWidget();
            settle();
            const quint64 painted = view->rowsPainted() - before;
            QVERIFY2(painted >= 1 && painted <= 4, qPrintable(QString::number(painted)));
        }
    }

    // Lines that come faster than a page a redraw: the area redraws less often while every
    // redraw would bring a whole new page, shows each write of a trickle by itself, and ends on
    // the screen a window given the same text at once shows.
    void aFloodRedrawsLessOftenAndEndsOnTheSameScreen() {
        ReceiveWindow flooded;
        flooded.Show();
        QVERIFY(QTest::qWaitForWindowExposed(flooded.window()));
        auto *view = qobject_cast<TextView *>(flooded.area.widget());
        QVERIFY(view);
        int frames = 0;
        connect(view, &TextView::shownTextChanged, this, [&frames] { ++frames; });
        int next = 0;
        const auto write = [&](int lines) {
            QString text;
            for (int n = 0; n < lines; ++n, ++next)
                text += QStringLiteral("%1 数据\r\n").arg(next, 8, 10, QLatin1Char('0'));
            flooded.area.setSelStart(flooded.area.textLength());
            flooded.area.setSelText(text);
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
            write(5); // at least a page in every 100 ms however slow the loop
            QTest::qWait(10);
        }
        const qint64 flooding = clock.elapsed();
        QVERIFY2(frames >= 2 && frames <= flooding / 250 + 2,
                 qPrintable(QStringLiteral("%1 redraws in %2 ms").arg(frames).arg(flooding)));

        // The flow stops: the last lines show.
        QTRY_COMPARE(view->text(),
                     flooded.area.Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // A trickle: each write shows by itself, without waiting for the next.
        frames = 0;
        for (int i = 0; i < 6; ++i) {
            write(1);
            const QString line = QStringLiteral("%1 数据\n").arg(next - 1, 8, 10, QLatin1Char('0'));
            QTRY_VERIFY(view->text().endsWith(line));
            QCOMPARE(frames, i + 1);
        }

        ReceiveWindow atOnce;
        atOnce.Show();
        QVERIFY(QTest::qWaitForWindowExposed(atOnce.window()));
        atOnce.area.setText(flooded.area.Text());
        atOnce.area.setSelStart(atOnce.area.textLength());
        atOnce.area.flushToWidget();
        auto *plain = qobject_cast<TextView *>(atOnce.area.widget());
        plain->setKeepsDrawing(false);
        for (TextView *each : {view, plain}) { // two windows, one focus: no caret in either
            each->setFocusPolicy(Qt::NoFocus);
            each->clearFocus();
        }
        settle();
        QTRY_COMPARE(view->text(), plain->text());
        settle();
        QCOMPARE(onScreen(view), onScreen(plain));
        QCOMPARE(view->anchor(), plain->anchor());
        QCOMPARE(view->position(), plain->position());
        QCOMPARE(accessibleText(view), accessibleText(plain));
    }

    // The pace jumps while each redraw replaces every line in view, and comes back with the
    // first redraw that keeps one, whichever way the text changed.
    void thePaceJumpsWhileEveryLineInViewIsNew_data() {
        QTest::addColumn<Step>("change");
        QTest::addColumn<bool>("jumps");
        QTest::newRow("a page of lines appended") << Step([](TextView *v, int) {
            v->dropHeadAndAppend(0, numbered(0, 40, QStringLiteral("new")));
        }) << true;
        QTest::newRow("replaced whole")
            << Step([](TextView *v, int) { v->setText(numbered(0, 40, QStringLiteral("other"))); })
            << true;
        QTest::newRow("a few lines appended") << Step([](TextView *v, int) {
            v->dropHeadAndAppend(0, numbered(0, 3, QStringLiteral("new")));
        }) << false;
        QTest::newRow("less than a page in place of an empty text")
            << Step([](TextView *v, int) { v->setText(numbered(0, 3, QStringLiteral("few"))); })
            << false;
        QTest::newRow("head cut, a few lines appended") << Step([](TextView *v, int) {
            v->dropHeadAndAppend(v->headLength(3), numbered(0, 3, QStringLiteral("new")));
        }) << false;
    }

    void thePaceJumpsWhileEveryLineInViewIsNew() {
        QFETCH(Step, change);
        QFETCH(bool, jumps);
        Shown shown(true);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.view->setText(numbered(0, 40, QStringLiteral("old")));
        shown.view->scrollToEnd();
        settle();
        RedrawPace pace(100);
        pace.before(*shown.view, true);
        change(shown.view, 0);
        shown.view->scrollToEnd();
        pace.after(*shown.view);
        QCOMPARE(pace.jumping(), jumps);
        QCOMPARE(pace.interval(), jumps ? RedrawPace::kJumpMs : 100);
        // A view that cannot be seen gives nothing to compare: it does not jump.
        pace.before(*shown.view, false);
        change(shown.view, 0);
        pace.after(*shown.view);
        QVERIFY(!pace.jumping());
    }

    // A line arriving at the end of a full view paints the new row and its neighbour, not the
    // page: the rest is scrolled.
    void aNewLinePaintsItsRowsOnly() {
        Shown kept(true);
        QVERIFY(QTest::qWaitForWindowExposed(&kept.window));
        kept.view->setText(numbered(0, 40, QStringLiteral("row")));
        kept.view->scrollToEnd();
        settle();
        const int page = kept.view->verticalScrollBar()->pageStep();
        QVERIFY2(page >= 8, qPrintable(QString::number(page)));
        for (int i = 0; i < 10; ++i) {
            const quint64 before = kept.view->rowsPainted();
            receiveLine(kept.view, 40 + i, QStringLiteral("row"));
            settle();
            const quint64 painted = kept.view->rowsPainted() - before;
            QVERIFY2(painted >= 1 && painted <= 4,
                     qPrintable(QStringLiteral("%1 rows painted of %2").arg(painted).arg(page)));
        }
    }
};

QTEST_MAIN(TestTextViewDrawing)
#include "tst_textviewdrawing.moc"
