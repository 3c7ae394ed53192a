#include "forms/demo/demo.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "toolkit/textview.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// What the area holds as assistive technology reads it: a line break as one character; in hex
// form, where a line runs past the area's width, the shown line ends are line breaks too.
QString readable(const QString &text, bool hexForm) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return hexForm ? plain.remove(u'\n') : plain;
}

QByteArray payload(bool hexForm, int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += hexForm ? QByteArray("\x41\xD7\x0D\x0A") : QByteArray::number(i) + " 行\r\n";
    return bytes;
}

} // namespace

// The receive area as a screen reader sees it through Qt's accessibility: a read-only text
// named by its label, with the area's text, caret and selection, in both forms and after the
// area was cut.
class ReceiveAccessible : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { resetTool(); }

    void areaReadsAsText_data() {
        QTest::addColumn<bool>("hexForm");
        QTest::newRow("character form") << false;
        QTest::newRow("hex form") << true;
    }
    void areaReadsAsText() {
        QFETCH(bool, hexForm);
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        if (hexForm)
            d.Check2.setValue(1);

        QAccessibleInterface *area = QAccessible::queryAccessibleInterface(d.Text1.widget());
        QVERIFY(area);
        QCOMPARE(area->role(), QAccessible::EditableText);
        QVERIFY(area->state().readOnly);
        QVERIFY(area->state().multiLine);
        QCOMPARE(area->text(QAccessible::Name), QStringLiteral("接收数据显示区"));
        QAccessibleTextInterface *text = area->textInterface();
        QVERIFY(text);

        // More than the area keeps: its head is cut away.
        const QByteArray bytes = payload(hexForm, 400);
        quint64 arrived = 0;
        for (qsizetype at = 0; at < bytes.size(); at += 97) {
            port.arrive(bytes.mid(at, 97), false);
            arrived += bytes.mid(at, 97).size();
            QTRY_COMPARE(d.statusLine.facts().received, arrived);
        }
        QVERIFY(d.Text1.textLength() < receivearea::kCutAt);
        QVERIFY(d.Text1.textLength() > receivearea::kKeep / 2);
        d.Text1.flushToWidget();
        const int count = text->characterCount();
        QVERIFY(count > 0);
        QCOMPARE(readable(text->text(0, count), hexForm), readable(d.Text1.Text(), false));
        QCOMPARE(area->text(QAccessible::Value), text->text(0, count));
        QCOMPARE(text->text(3, 9), text->text(0, count).mid(3, 6));
        // The caret stands behind the last arrival.
        QCOMPARE(text->cursorPosition(), count);
        QCOMPARE(text->selectionCount(), 0);

        // A selection made through the interface is the area's own.
        text->setSelection(0, 2, 12);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 2);
        QCOMPARE(end, 12);
        QCOMPARE(text->cursorPosition(), 12);
        QCOMPARE(readable(d.Text1.Text().mid(d.Text1.SelStart(), d.Text1.SelLength()), hexForm),
                 readable(text->text(2, 12), hexForm));
        // And the user's selection shows through it.
        d.Text1.setSelStart(5);
        d.Text1.flushToWidget();
        QCOMPARE(text->selectionCount(), 0);
        QCOMPARE(readable(text->text(0, text->cursorPosition()), hexForm),
                 readable(d.Text1.Text().left(5), false));

        // The character at the caret, in view, is where the interface finds it on the screen.
        const int caret = text->cursorPosition();
        const QRect at = text->characterRect(caret);
        QVERIFY(at.isValid());
        QCOMPARE(text->offsetAtPoint(at.center()), caret);
    }

    // The view tells of new text, and with it assistive technology, at its refreshes only: a
    // burst of arrivals is a few changes.
    void changesArePacedLikeTheRedraws() {
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QVERIFY(QTest::qWaitForWindowExposed(d.window()));
        auto *view = qobject_cast<TextView *>(d.Text1.widget());
        QVERIFY(view);
        QSignalSpy changes(view, &TextView::shownTextChanged);
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < 60; ++i) {
            port.arrive("abc", false);
            QTest::qWait(5);
        }
        QTRY_COMPARE(d.statusLine.facts().received, quint64(180));
        QTRY_VERIFY(view->text().endsWith(QStringLiteral("abc")));
        QVERIFY(changes.size() >= 1);
        QVERIFY2(
            changes.size() <= elapsed.elapsed() / 100 + 2,
            qPrintable(
                QStringLiteral("%1 changes in %2 ms").arg(changes.size()).arg(elapsed.elapsed())));
    }

    // Every character the area shows reaches assistive technology, a NUL among them: the text
    // holds as many characters as it says, and none of them ends a C string, which is how a
    // bridge to the desktop's accessibility passes it on.
    void nulIsInTheText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a NUL inside") << QByteArray("AB\0CD\r\n", 7) + QByteArray(600, 'x');
        QTest::newRow("a NUL first") << QByteArray("\0\0tail", 6);
        QTest::newRow("a NUL last") << QByteArray("head\0", 5);
    }
    void nulIsInTheText() {
        QFETCH(QByteArray, bytes);
        demo &d = startedMainWindow();
        ScriptedPort &port = installScriptedPort(2);
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QAccessibleInterface *area = QAccessible::queryAccessibleInterface(d.Text1.widget());
        QVERIFY(area);
        QAccessibleTextInterface *text = area->textInterface();
        QVERIFY(text);
        port.arrive(bytes, false);
        QTRY_COMPARE(d.statusLine.facts().received, quint64(bytes.size()));
        d.Text1.flushToWidget();
        const int count = text->characterCount();
        const auto wholeInACString = [](const QString &shown) {
            const QByteArray utf8 = shown.toUtf8();
            return qstrlen(utf8.constData()) == uint(utf8.size());
        };
        const QString all = text->text(0, count);
        QCOMPARE(all.size(), count);
        QVERIFY(wholeInACString(all));
        QCOMPARE(all.count(QChar(u'\u2400')), bytes.count('\0'));
        // The area's text, its line ends as the view shows them.
        QString shown = d.Text1.Text();
        shown.remove(u'\r').remove(u'\n');
        QCOMPARE(QString(all).replace(QChar(u'\u2400'), QChar(u'\0')).remove(u'\n'), shown);
        QVERIFY(wholeInACString(area->text(QAccessible::Value)));
        QCOMPARE(area->text(QAccessible::Value), all);
    }
};

QTEST_MAIN(ReceiveAccessible)
#include "tst_receiveaccessible.moc"
