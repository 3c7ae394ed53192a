#include "toolkit/combobox.h"
#include "toolkit/form.h"

#include <QComboBox>
#include <QtTest>

namespace {

class ListForm : public Form {
public:
    static ListForm &instance() {
        static ListForm *form = Form::adopt(new ListForm);
        return *form;
    }
    ComboBox Mode;
    int clicks = 0;

private:
    ListForm()
        : Form(QStringLiteral("下拉列表"), 4320, 1440),
          Mode(*this, {240, 240, 1800, 300, 0, {}}, QStringLiteral("回送"),
               {QStringLiteral("发送"), QStringLiteral("回送"), QStringLiteral("接收")},
               ComboBox::DropDownList) {
        Mode.Click = [this] { ++clicks; };
    }
};

QComboBox *comboOf(ComboBox &list) {
    return qobject_cast<QComboBox *>(list.widget());
}

} // namespace

// The toolkit's combo box of the drop-down list style: Click on every change of the pick, by code
// or by the user, but not as the window loads.
class TestComboBox : public QObject {
    Q_OBJECT

private slots:
    void init() { ListForm::instance().clicks = 0; }
    void cleanup() { ListForm::instance().Unload(); }

    void itemsAndFirstPick() {
        ListForm &f = ListForm::instance();
        QCOMPARE(f.Mode.ListIndex(), 1);
        QCOMPARE(f.Mode.Text(), QStringLiteral("回送"));
        QCOMPARE(comboOf(f.Mode)->count(), 3);
        QVERIFY(!comboOf(f.Mode)->isEditable());
        QCOMPARE(f.clicks, 0);
    }

    void clickOnEachChange() {
        ListForm &f = ListForm::instance();
        f.Mode.setListIndex(2);
        QCOMPARE(f.clicks, 1);
        QCOMPARE(f.Mode.Text(), QStringLiteral("接收"));
        f.Mode.setListIndex(2); // no change, no Click
        QCOMPARE(f.clicks, 1);
        f.Show();
        comboOf(f.Mode)->setFocus();
        QTest::keyClick(comboOf(f.Mode), Qt::Key_Up);
        QCOMPARE(f.Mode.ListIndex(), 1);
        QCOMPARE(f.clicks, 2);
    }

    // Each load starts from the design's pick.
    void eachLoadStartsAnew() {
        ListForm &f = ListForm::instance();
        f.Mode.setListIndex(0);
        f.Unload();
        QCOMPARE(f.Mode.ListIndex(), 1);
    }
};

QTEST_MAIN(TestComboBox)
#include "tst_combobox.moc"
