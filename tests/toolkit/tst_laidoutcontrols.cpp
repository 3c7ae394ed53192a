#include "support/formtesting.h"
#include "toolkit/combobox.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"
#include "toolkit/spinbox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

namespace {

// A window laid out by a Qt layout, as the newer windows are, beside one placed control.
class LaidOutForm : public Form {
public:
    static LaidOutForm &instance() {
        static LaidOutForm *form = Form::adopt(new LaidOutForm);
        return *form;
    }

    Label Caption;
    LineBox Text;
    SpinBox Count;
    ComboBox Kind;
    ComboBox Unknown;
    Label Placed;

    int changes = 0;

protected:
    void Form_Load() override {
        auto *row = new QHBoxLayout(window());
        for (Control *control :
             std::initializer_list<Control *>{&Caption, &Text, &Count, &Kind, &Unknown})
            row->addWidget(control->widget());
    }

private:
    LaidOutForm()
        : Form(QStringLiteral("布局窗口"), 9000, 1800),
          Caption(*this, ControlPlace::inLayout(-1), QStringLiteral("次数"), Label::Left,
                  Label::OneLine),
          Text(*this, ControlPlace::inLayout(0)),
          Count(*this, ControlPlace::inLayout(1),
                {.minimum = 0, .maximum = 100, .step = 5, .minimumText = QStringLiteral("不限")},
                10),
          Kind(*this, ControlPlace::inLayout(2), QStringLiteral("命令"),
               {QStringLiteral("数据"), QStringLiteral("命令")}, ComboBox::DropDownList),
          Unknown(*this, ControlPlace::inLayout(3), QStringLiteral("别的"),
                  {QStringLiteral("数据"), QStringLiteral("命令")}, ComboBox::DropDownList),
          Placed(*this, {240, 1200, 2400, 300, -1, {}}, QStringLiteral("说明"), Label::Left) {
        Text.setPlaceholder(QStringLiteral("名称"));
        Count.Change = [this] { ++changes; };
    }
};

LaidOutForm &form() {
    return LaidOutForm::instance();
}

} // namespace

// The toolkit's controls in a window that a Qt layout places: where the layout puts them, as Qt
// draws such widgets, and each with what it adds to the Qt widget.
class TestLaidOutControls : public QObject {
    Q_OBJECT

private slots:
    void init() {
        form().changes = 0;
        form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(form().window()));
    }
    void cleanup() { form().Unload(); }

    // The layout places them side by side; the placed label keeps its rectangle.
    void theLayoutPlacesThem() {
        const QRect caption = form().Caption.widget()->geometry();
        const QRect text = form().Text.widget()->geometry();
        const QRect count = form().Count.widget()->geometry();
        QVERIFY(caption.width() > 0 && text.width() > 0 && count.width() > 0);
        QVERIFY(caption.right() < text.left());
        QVERIFY(text.right() < count.left());
        QCOMPARE(form().Placed.widget()->geometry(), formtesting::pxRect(240, 1200, 2400, 300));
        const auto *placed = qobject_cast<QLabel *>(form().Placed.widget());
        QCOMPARE(placed->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
        QVERIFY(placed->wordWrap());
    }

    // Centred in the row's height, as Qt's own; one line; the line box likewise.
    void laidOutTextIsCentred() {
        const auto *caption = qobject_cast<QLabel *>(form().Caption.widget());
        QCOMPARE(caption->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        QVERIFY(!caption->wordWrap());
        form().Caption.setCaption(QStringLiteral("次数 · 已改"));
        QCOMPARE(form().Caption.Caption(), QStringLiteral("次数 · 已改"));
        const auto *line = qobject_cast<QLineEdit *>(form().Text.widget());
        QCOMPARE(line->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        QCOMPARE(line->placeholderText(), QStringLiteral("名称"));
    }

    // Change comes when the user is done with the number, not at every step of the arrows.
    void spinBoxChangesWhenEditingEnds() {
        auto *spin = qobject_cast<QSpinBox *>(form().Count.widget());
        QCOMPARE(form().Count.Value(), 10);
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(form().Count.Value(), 20);
        QCOMPARE(form().changes, 0);
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(form().changes, 1);
        form().Count.setValue(0);
        QCOMPARE(spin->text(), QStringLiteral("不限"));
        form().Count.setEnabled(false);
        QVERIFY(!form().Count.Enabled());
    }

    // A drop-down list starts at the entry of its text, else the first, and takes no typing.
    void dropDownListPicksOnlyItsEntries() {
        QCOMPARE(form().Kind.ListIndex(), 1);
        QCOMPARE(form().Kind.Text(), QStringLiteral("命令"));
        QCOMPARE(form().Unknown.ListIndex(), 0);
        QVERIFY(!qobject_cast<QComboBox *>(form().Kind.widget())->isEditable());
        form().Kind.setListIndex(0);
        QCOMPARE(form().Kind.Text(), QStringLiteral("数据"));
        QCOMPARE(form().Kind.List(), QStringList({QStringLiteral("数据"), QStringLiteral("命令")}));
    }
};

QTEST_MAIN(TestLaidOutControls)
#include "tst_laidoutcontrols.moc"
