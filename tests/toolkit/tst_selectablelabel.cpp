/*
 * Writes captions to two labels of one form, a one-line and a wrapped one, and compares them with
 * the QLabel behind each. The form is built once and shared by the tests. cleanup unloads it after
 * each test, which also empties the captions.
 */
#include "toolkit/form.h"
#include "toolkit/selectablelabel.h"

#include <QLabel>
#include <QtTest>

namespace {

class LabelForm : public Form {
public:
    static LabelForm &instance() {
        static LabelForm *form = Form::adopt(new LabelForm);
        return *form;
    }
    SelectableLabel Figure;
    SelectableLabel Note;

private:
    LabelForm()
        : Form(QStringLiteral("标签"), 4320, 1440), Figure(*this, {240, 240, 1800, 300, 0, {}}),
          Note(*this, {240, 720, 1800, 600, 1, {}}, SelectableLabel::Wrapped) {}
};

QLabel *labelOf(SelectableLabel &label) {
    return qobject_cast<QLabel *>(label.widget());
}

} // namespace

// The toolkit's label the program writes: its caption as written, selectable with the mouse,
// on one line or wrapped, empty again at each load.
class TestSelectableLabel : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { LabelForm::instance().Unload(); }

    void captionAsWritten() {
        LabelForm &f = LabelForm::instance();
        // Nothing has shown the form yet: the caption can be read before that, and is empty.
        QCOMPARE(f.Figure.Caption(), QString());
        f.Figure.setCaption(QStringLiteral("丢包率 22.5 % (17.3–28.8 %)"));
        QCOMPARE(f.Figure.Caption(), QStringLiteral("丢包率 22.5 % (17.3–28.8 %)"));
        QCOMPARE(labelOf(f.Figure)->text(), f.Figure.Caption());
        // Unloading drops the written caption, so the next read finds the label as it was at the
        // start.
        f.Unload();
        QCOMPARE(f.Figure.Caption(), QString());
    }

    void selectableAndWrapped() {
        LabelForm &f = LabelForm::instance();
        f.Show();
        for (SelectableLabel *label : {&f.Figure, &f.Note})
            QCOMPARE(labelOf(*label)->textInteractionFlags(),
                     Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
        QVERIFY(!labelOf(f.Figure)->wordWrap());
        QVERIFY(labelOf(f.Note)->wordWrap());
        // Selecting with the mouse, as a user copying a figure does.
        f.Figure.setCaption(QStringLiteral("已发 100"));
        // A double click selects the word under the pointer, so the point must lie over the text:
        // 2 pixels from the left edge, within the first word.
        QTest::mouseDClick(labelOf(f.Figure), Qt::LeftButton, {}, QPoint(2, 5));
        QVERIFY(labelOf(f.Figure)->hasSelectedText());
    }
};

QTEST_MAIN(TestSelectableLabel)
#include "tst_selectablelabel.moc"
