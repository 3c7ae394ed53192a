#include "toolkit/form.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

namespace {

class ReceiveWindow : public Form {
public:
    ReceiveWindow() : Form(QStringLiteral("receive"), 4000, 4400) {}
    LockedTextBox area{*this, {0, 0, 3585, 3855, 0, 10.5}};
};

TextView *viewOf(LockedTextBox &box) {
    return qobject_cast<TextView *>(box.widget());
}

// `count` lines of 20 digits, CR LF after each: short enough for one display line each.
QString lines(int first, int count) {
    QString text;
    for (int i = first; i < first + count; ++i)
        text += QStringLiteral("%1\r\n").arg(i, 20, 10, QLatin1Char('0'));
    return text;
}

// The receive path's writes: append at the end, cut to the last 2100 at 2400.
void receive(LockedTextBox &area, const QString &text) {
    area.setSelStart(area.textLength());
    area.setSelText(text);
    if (area.textLength() >= 2400) {
        area.setText(area.Text().right(2100));
        area.setSelStart(2100);
    }
}

void paintNow(TextView *view) {
    view->viewport()->repaint();
}

QPoint pointOf(TextView *view, int position) {
    const int anchor = view->anchor();
    const int caret = view->position();
    view->setSelection(position, position);
    const QPoint point = view->caretRect().center() + QPoint(1, 0);
    view->setSelection(anchor, caret);
    return point;
}

// A press, a move and a release with the left button, as a hand does it.
void dragSelect(QWidget *viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

// Runs `pick` on the context menu the view opens at `where`, then lets it close.
void onContextMenu(TextView *view, QPoint where, const std::function<void(QMenu *)> &pick) {
    bool seen = false;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            seen = true;
            pick(menu);
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, view->viewport()->mapToGlobal(where));
    QApplication::sendEvent(view->viewport(), &event);
    QVERIFY(seen);
}

QAction *actionFor(QMenu *menu, QKeySequence::StandardKey key) {
    for (QAction *action : menu->actions())
        if (action->shortcut() == QKeySequence(key))
            return action;
    return nullptr;
}

} // namespace

class TestTextView : public QObject {
    Q_OBJECT

private slots:
    // A full receive area is laid out a screenful at a time: what scrolled away above is never
    // shaped, a new line costs its own layout, and a redraw with nothing new costs none.
    void laysOutOnlyTheLinesInView() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        TextView *view = viewOf(area);
        QVERIFY(view);
        receive(area, lines(0, 100)); // 2200 characters in 100 lines
        area.flushToWidget();
        paintNow(view);
        const int page = view->verticalScrollBar()->pageStep();
        QVERIFY2(page > 3 && page < 40, qPrintable(QString::number(page)));
        QVERIFY2(view->layoutsMade() <= quint64(page + 2),
                 qPrintable(QStringLiteral("%1 layouts for a page of %2 lines")
                                .arg(view->layoutsMade())
                                .arg(page)));

        for (int i = 100; i < 120; ++i) { // each one line in, and a cut now and then
            const quint64 before = view->layoutsMade();
            receive(area, lines(i, 1));
            area.flushToWidget();
            paintNow(view);
            QVERIFY2(view->layoutsMade() - before <= 2,
                     qPrintable(QString::number(view->layoutsMade() - before)));
        }
        const quint64 before = view->layoutsMade();
        paintNow(view);
        view->viewport()->update();
        QCoreApplication::processEvents();
        QCOMPARE(view->layoutsMade(), before);
        // And it shows the last line with the caret behind it.
        QVERIFY(view->text().endsWith(lines(119, 1).chopped(2) + u'\n'));
        QVERIFY(view->viewport()->rect().contains(view->caretRect().center()));
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    // Unwrapped, a long paragraph is one line whatever the width: the view scrolls sideways to
    // it, a click still puts the caret where it points, and a resize lays out nothing again.
    void unwrappedLinesScrollSideways() {
        TextView view;
        view.resize(200, 160);
        view.setWrapping(false);
        QString longLine;
        for (int i = 0; i < 40; ++i)
            longLine += QStringLiteral("%1 ").arg(i, 2, 10, QLatin1Char('0'));
        view.setText(longLine + QStringLiteral("\nshort\n") + longLine);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        paintNow(&view);
        const QRect first = view.characterRect(0);
        QCOMPARE(view.characterRect(view.length()).top() - first.top(), 2 * first.height());
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);

        const int target = int(longLine.size()) - 5;
        view.ensureVisible(target);
        QVERIFY(view.horizontalScrollBar()->value() > 0);
        const QRect at = view.characterRect(target);
        QVERIFY(view.viewport()->rect().contains(at.center()));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at.topLeft() + QPoint(1, 2));
        QCOMPARE(view.position(), target);

        const quint64 made = view.layoutsMade();
        view.resize(260, 160);
        QCoreApplication::processEvents();
        paintNow(&view);
        QCOMPARE(view.layoutsMade(), made);
    }

    // Clicking where a character shows puts the caret before it, in any line of the view.
    void clickPutsTheCaretWhereItPoints_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("start of the first line in view") << 0;
        QTest::newRow("inside a line") << 7;
        QTest::newRow("second line") << 23;
        QTest::newRow("a Chinese character") << 35;
        QTest::newRow("end of the text") << -1;
    }
    void clickPutsTheCaretWhereItPoints() {
        QFETCH(int, position);
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        area.setText(QStringLiteral("0123456789abcdefghij\r\nklmnopqrst\r\n收到数据：中文"));
        area.setSelStart(0);
        area.flushToWidget();
        TextView *view = viewOf(area);
        const int wanted = position < 0 ? view->length() : position;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointOf(view, wanted));
        QCOMPARE(view->position(), wanted);
        QCOMPARE(view->anchor(), wanted);
        // The model counts CR LF where the view shows one break.
        const int breaks = int(wanted > 20) + int(wanted > 31);
        QCOMPARE(area.SelStart(), wanted + breaks);
        QCOMPARE(area.SelLength(), 0);
    }

    // Keys move the caret and select; the box hands out the model's text.
    void keysMoveAndSelect_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::newRow("Shift+Left twice")
            << QKeySequence(Qt::SHIFT | Qt::Key_Left, Qt::SHIFT | Qt::Key_Left) << 12 << 2;
        QTest::newRow("Shift+Home") << QKeySequence(Qt::SHIFT | Qt::Key_Home) << 9 << 5;
        QTest::newRow("Shift+Up") << QKeySequence(Qt::SHIFT | Qt::Key_Up) << 5 << 9;
        QTest::newRow("Ctrl+Shift+Home")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home) << 0 << 14;
        QTest::newRow("Home, then Shift+Right")
            << QKeySequence(QKeyCombination(Qt::Key_Home), Qt::SHIFT | Qt::Key_Right) << 9 << 1;
        QTest::newRow("Up, then Shift+Down")
            << QKeySequence(QKeyCombination(Qt::Key_Up), Qt::SHIFT | Qt::Key_Down) << 5 << 9;
        QTest::newRow("Ctrl+A") << QKeySequence(QKeySequence::SelectAll) << 0 << 14;
    }
    void keysMoveAndSelect() {
        QFETCH(QKeySequence, keys);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        LockedTextBox &area = window.area;
        // Digits are as wide as each other: a line up keeps the column.
        area.setText(QStringLiteral("0123456\r\n78901"));
        area.setSelStart(area.textLength());
        area.flushToWidget();
        TextView *view = viewOf(area);
        view->setFocus();
        for (int i = 0; i < keys.count(); ++i)
            QTest::keySequence(view, QKeySequence(keys[i]));
        QCOMPARE(area.SelStart(), selStart);
        QCOMPARE(area.SelLength(), selLength);
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), area.Text().mid(selStart, selLength));
        QCOMPARE(area.Text(), QStringLiteral("0123456\r\n78901"));
    }

    // A mouse drag selects; the context menu copies the model's text and selects all.
    void mouseSelectsAndTheMenuCopies() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        area.setText(QStringLiteral("第一行\r\nsecond\r\nthird"));
        area.setSelStart(0);
        area.flushToWidget();
        TextView *view = viewOf(area);
        dragSelect(view->viewport(), pointOf(view, 1), pointOf(view, 9));
        QCOMPARE(area.SelStart(), 1);
        QCOMPARE(area.SelLength(), 9); // "一行", CR LF and "secon"
        QGuiApplication::clipboard()->clear();
        onContextMenu(view, pointOf(view, 3), [](QMenu *menu) {
            QAction *copy = actionFor(menu, QKeySequence::Copy);
            QVERIFY(copy && copy->isEnabled());
            copy->trigger();
        });
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("一行\r\nsecon"));
        onContextMenu(view, pointOf(view, 3), [](QMenu *menu) {
            QAction *all = actionFor(menu, QKeySequence::SelectAll);
            QVERIFY(all && all->isEnabled());
            all->trigger();
        });
        QCOMPARE(area.SelStart(), 0);
        QCOMPARE(area.SelLength(), area.textLength());
        area.setSelStart(area.textLength());
        area.flushToWidget();
        onContextMenu(view, pointOf(view, 3), [](QMenu *menu) {
            QAction *copy = actionFor(menu, QKeySequence::Copy);
            QVERIFY(copy && !copy->isEnabled()); // nothing selected, nothing to copy
        });
    }

    // A selection the user makes while the tool's writes wait to be shown is taken from what
    // the view shows, and the view then shows all that was written.
    void selectingWhileWritesWaitKeepsTheViewWhole() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        receive(area, lines(0, 110)); // cut once: the shown text has a head cut behind it
        area.flushToWidget();
        TextView *view = viewOf(area);
        receive(area, lines(110, 3)); // waits for the next refresh, with a cut
        const int shownStart = view->length() - 30;
        QWidget *viewport = view->viewport();
        const QPoint from = pointOf(view, shownStart);
        const QPoint to = pointOf(view, shownStart + 5);
        // The press has already come; the drag and release come while the writes wait.
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        receive(area, lines(113, 3));
        QApplication::sendEvent(viewport, &move);
        receive(area, lines(116, 3));
        area.flushToWidget();
        QString shown = area.Text();
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(view->text(), shown);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }

    // A write after a quiet spell shows at the next turn of the loop, not a refresh later.
    void aWriteAfterQuietShowsAtOnce() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        TextView *view = viewOf(area);
        receive(area, lines(0, 3));
        area.flushToWidget();
        QTest::qWait(150);
        receive(area, lines(3, 1));
        QCoreApplication::processEvents();
        QString shown = area.Text();
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(view->text(), shown);
    }

    // A minimised window does no work for what arrives, and catches up when it comes back.
    void minimisedWindowCatchesUpWhenShown() {
        ReceiveWindow window;
        window.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        LockedTextBox &area = window.area;
        TextView *view = viewOf(area);
        receive(area, lines(0, 10));
        area.flushToWidget();
        paintNow(view);
        window.window()->showMinimized();
        QTRY_VERIFY(window.window()->isMinimized());
        const QString before = view->text();
        const quint64 layouts = view->layoutsMade();
        receive(area, lines(10, 200));
        QTest::qWait(300); // three refreshes' worth
        QCOMPARE(view->text(), before);
        QCOMPARE(view->layoutsMade(), layouts);
        window.window()->showNormal();
        QString shown = area.Text();
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QTRY_COMPARE(view->text(), shown);
        QTRY_VERIFY(view->viewport()->rect().contains(view->caretRect().center()));
    }
};

QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
