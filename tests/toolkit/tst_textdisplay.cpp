#include "support/linebreaks.h"
#include "toolkit/form.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/textdisplay.h"
#include "toolkit/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// What the widget must show for a model text: line breaks as one, no display-only break.
QString plain(const QString &model) {
    QString text = model;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString randomText(QRandomGenerator &random, int length) {
    static const QString alphabet = QStringLiteral("ab中:0\r\n\r\n");
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[random.bounded(static_cast<int>(alphabet.size()))];
    return text;
}

// Where each model position shows, worked out character by character: a CR of a CR LF pair
// shows where its LF does, a character behind a display-only break behind the break.
std::vector<int> plainDisplayMap(const QString &model, const DisplayLayout &layout) {
    std::vector<int> displayOf;
    int shown = 0;
    qint64 lineStart = layout.lineStart;
    for (qsizetype i = 0; i < model.size(); ++i) {
        const bool pairedCr = model[i] == u'\r' && i + 1 < model.size() && model[i + 1] == u'\n';
        const bool lineBreak = model[i] == u'\r' || model[i] == u'\n';
        const qint64 place = layout.origin + i;
        if (!pairedCr && !lineBreak && layout.width > 0 && i > 0 && place > lineStart &&
            (place - lineStart) % layout.width == 0)
            ++shown;
        displayOf.push_back(shown);
        if (!pairedCr)
            ++shown;
        if (lineBreak && !pairedCr)
            lineStart = place + 1;
    }
    displayOf.push_back(shown);
    return displayOf;
}

class ReceiveWindow : public Form {
public:
    ReceiveWindow() : Form(QStringLiteral("receive"), 4000, 4400) {}
    LockedTextBox area{*this, {0, 0, 3585, 3855, 0, 10.5}};
};

} // namespace

class TestTextDisplay : public QObject {
    Q_OBJECT

private slots:
    void lineBreaksAndPositions_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("modelPosition");
        QTest::addColumn<int>("displayPosition");
        QTest::newRow("CR LF is one break")
            << QStringLiteral("a\r\nb") << QStringLiteral("a\nb") << 3 << 2;
        QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\nb") << 2 << 2;
        QTest::newRow("lone LF") << QStringLiteral("a\nb") << QStringLiteral("a\nb") << 2 << 2;
        QTest::newRow("inside the pair")
            << QStringLiteral("a\r\nb") << QStringLiteral("a\nb") << 2 << 1;
    }
    void lineBreaksAndPositions() {
        QFETCH(QString, model);
        QFETCH(QString, display);
        QFETCH(int, modelPosition);
        QFETCH(int, displayPosition);
        const TextDisplay shown(model, {});
        QCOMPARE(shown.text(), display);
        QCOMPARE(shown.toDisplay(modelPosition), displayPosition);
        QCOMPARE(shown.toDisplay(shown.toModel(displayPosition)), displayPosition);
    }

    void longLinesBreakEveryWidthFromTheirStart() {
        const TextDisplay shown(QStringLiteral("abcdefg\r\nhijklmnop"), {3, 0, 0});
        QCOMPARE(shown.text(), QStringLiteral("abc\ndef\ng\nhij\nklm\nnop"));
        QCOMPARE(shown.toDisplay(3), 4); // "d" stands behind the display-only break
        QCOMPARE(shown.toModel(3), 3);   // and the break itself maps to it
    }

    // The map both ways, against the plain character-by-character one, over random texts.
    void positionsMapAsCharacterByCharacter() {
        QRandomGenerator random(936);
        for (int round = 0; round < 300; ++round) {
            const QString model = randomText(random, random.bounded(120));
            DisplayLayout layout{random.bounded(2) ? 0 : 3 + random.bounded(10), random.bounded(50),
                                 0};
            layout.lineStart = layout.origin - random.bounded(20);
            const TextDisplay shown(model, layout);
            const std::vector<int> plain = plainDisplayMap(model, layout);
            QCOMPARE(plain.back(), int(shown.text().size()));
            for (int i = 0; i <= int(model.size()); ++i)
                QCOMPARE(shown.toDisplay(i), plain[size_t(i)]);
            for (int d = 0; d <= int(shown.text().size()) + 1; ++d) {
                const auto first = std::lower_bound(plain.begin(), plain.end(), d);
                const int expected =
                    first == plain.end() ? int(model.size()) : int(first - plain.begin());
                QCOMPARE(shown.toModel(d), expected);
            }
        }
    }

    // The survivors of a head cut show exactly as they did: the widget only loses the head.
    void headCutsKeepTheSurvivorsDisplay() {
        QRandomGenerator random(2400);
        for (int round = 0; round < 500; ++round) {
            const QString model = randomText(random, 1 + random.bounded(200));
            DisplayLayout layout{3 + random.bounded(10), random.bounded(50), 0};
            layout.lineStart = layout.origin - random.bounded(20);
            const qsizetype cut = random.bounded(model.size());
            const TextDisplay before(model, layout);
            const TextDisplay after(model.mid(cut), layout.afterHeadCut(model, cut));
            QCOMPARE(after.text(), before.text().mid(before.toDisplay(static_cast<int>(cut))));
        }
    }

    // Once the whole text is cut away, what comes next begins a line of its own, wherever the
    // last line stood.
    void textAfterAWholeCutBeginsALine_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line") << QStringLiteral("abcdefg") << 0 << QStringLiteral("123456")
                                  << QStringLiteral("1234\n56");
        QTest::newRow("after a line break")
            << QStringLiteral("ab\r\ncde") << 0 << QStringLiteral("123456")
            << QStringLiteral("1234\n56");
        QTest::newRow("cut before") << QStringLiteral("abcdef") << 5 << QStringLiteral("12345")
                                    << QStringLiteral("1234\n5");
        QTest::newRow("ends in a break")
            << QStringLiteral("abc\n") << 0 << QStringLiteral("12345") << QStringLiteral("1234\n5");
    }
    void textAfterAWholeCutBeginsALine() {
        QFETCH(QString, model);
        QFETCH(int, origin);
        QFETCH(QString, next);
        QFETCH(QString, shown);
        const DisplayLayout layout{4, origin, 0};
        const DisplayLayout after = layout.afterHeadCut(model, model.size());
        QCOMPARE(TextDisplay(next, after).text(), shown);
        // A text of its own, shown as it would be given whole.
        QCOMPARE(shown, TextDisplay(next, DisplayLayout{4, 0, 0}).text());
    }

    // The receive area's widget, fed appends and cuts as the receive path feeds it, always
    // shows its model with nothing but display-only breaks added, and copies the model's text.
    void lockedBoxFollowsAppendsAndCuts() {
        ReceiveWindow window;
        window.Show();
        LockedTextBox &area = window.area;
        auto *view = qobject_cast<TextView *>(area.widget());
        QVERIFY(view);
        QRandomGenerator random(936);
        for (int round = 0; round < 300; ++round) {
            area.setSelStart(area.textLength());
            area.setSelText(randomText(random, 1 + random.bounded(120)));
            if (area.textLength() >= 2400) {
                area.setText(area.Text().right(2100));
                area.setSelStart(2100);
            }
            if (round % 7 == 0) {
                area.flushToWidget();
                QVERIFY2(onlyBreaksAdded(view->text(), plain(area.Text())),
                         qPrintable(view->text()));
                QCOMPARE(view->position(), view->length());
            }
        }
        area.setText(QStringLiteral("line one\r\n") + QString(200, u'x'));
        area.flushToWidget();
        QVERIFY(view->text().count(u'\n') > 1);
        view->selectAll();
        view->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), area.Text());
        window.Unload();
    }
};

QTEST_MAIN(TestTextDisplay)
#include "tst_textdisplay.moc"
