#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "support/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

// A text of `length` characters: hex digits, letters the hex filter drops, separators, spaces.
// (No Tab: the key moves the focus, where a pasted one is a character.)
QString mixedText(int length) {
    static const QString pattern = QStringLiteral("d7 EF:1x0a-9Bc,f ");
    QString text;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

struct Outcome {
    QString text;
    int selStart = 0;
    int selLength = 0;
    QString shown; // the widget's text, display-only breaks taken out

    bool operator==(const Outcome &) const = default;
};

char *toString(const Outcome &outcome) {
    return QTest::toString(QStringLiteral("%1 [%2+%3] shown %4")
                               .arg(outcome.text)
                               .arg(outcome.selStart)
                               .arg(outcome.selLength)
                               .arg(outcome.shown));
}

// The box as the user leaves it after typing or pasting `text` with the caret at `caret`.
Outcome enter(TextBox &box, const QString &start, int caret, const QString &text, bool paste) {
    box.setText(start);
    box.setSelStart(caret);
    box.flushToWidget();
    auto *edit = qobject_cast<QPlainTextEdit *>(box.widget());
    edit->setFocus();
    if (paste) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                QTest::keyClick(edit, Qt::Key_Return);
                ++i;
            } else {
                QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            }
        }
    }
    QCoreApplication::processEvents();
    Outcome outcome{box.Text(), box.SelStart(), box.SelLength(), {}};
    box.flushToWidget();
    outcome.shown = edit->toPlainText().remove(u'\n');
    return outcome;
}

} // namespace

// Pasted text goes in as it stands at the caret, however long it is, in the send area in both
// forms and in the command window's entry: the hex filter takes typed keys only. In character
// form, where no filter runs, pasting is typing.
class PasteAsItStands : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { resetTool(); }

    void pasteGoesInAsItStands_data() {
        QTest::addColumn<QString>("box"); // the send area in one form, or the command entry
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("text");
        const QString text = QStringLiteral("d7 ef 1x\r\n中a");
        for (const QString &box : {QStringLiteral("character form"), QStringLiteral("hex form")}) {
            const QByteArray name = box.toUtf8();
            QTest::addRow("%s, empty", name.constData()) << box << QString() << 0 << text;
            QTest::addRow("%s, caret inside", name.constData())
                << box << QStringLiteral("D7:EF:") << 1 << text;
            QTest::addRow("%s, lines longer than a paragraph", name.constData())
                << box << QStringLiteral("AB:") << 3 << mixedText(1500);
        }
        QTest::newRow("command entry, caret inside")
            << QStringLiteral("command") << QStringLiteral("D7:EF:") << 2 << mixedText(40);
        QTest::newRow("command entry, long")
            << QStringLiteral("command") << QString() << 0 << mixedText(1500);
    }
    void pasteGoesInAsItStands() {
        QFETCH(QString, box);
        QFETCH(QString, start);
        QFETCH(int, caret);
        QFETCH(QString, text);
        demo &d = startedMainWindow();
        TextBox *area = &d.Text2;
        if (box == QLatin1String("hex form")) {
            d.Check1.setValue(1);
        } else if (box == QLatin1String("command")) {
            command::instance().Show();
            area = &command::instance().Text1;
        }
        QVERIFY(QTest::qWaitForWindowActive(area->widget()->window()));
        const Outcome pasted = enter(*area, start, caret, text, true);
        const QString whole = start.left(caret) + text + start.mid(caret);
        const Outcome expected{whole, caret + static_cast<int>(text.size()), 0,
                               QString(whole).remove(QStringLiteral("\r\n"))};
        QCOMPARE(pasted, expected);
        // Typing the same keys goes through the hex filter where it runs.
        const Outcome typed = enter(*area, start, caret, text, false);
        if (box == QLatin1String("character form"))
            QCOMPARE(typed, pasted);
        else
            QVERIFY(typed.text != pasted.text);
    }
};

QTEST_MAIN(PasteAsItStands)
#include "tst_pasteasitstands.moc"
