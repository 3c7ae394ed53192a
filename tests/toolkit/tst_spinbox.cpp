#include "toolkit/form.h"
#include "toolkit/spinbox.h"

#include <QSpinBox>
#include <QtTest>

namespace {

class SpinForm : public Form {
public:
    static SpinForm &instance() {
        static SpinForm *form = Form::adopt(new SpinForm);
        return *form;
    }
    SpinBox Count;
    SpinBox Length;

private:
    SpinForm()
        : Form(QStringLiteral("数字框"), 4320, 1440),
          Count(*this, {240, 240, 1800, 300, 0, {}},
                {.minimum = 0,
                 .maximum = 1000,
                 .step = 1,
                 .minimumText = QStringLiteral("0（直到停止）")},
                100),
          Length(*this, {240, 720, 1800, 300, 1, {}},
                 {.minimum = 16, .maximum = 1024, .step = 1, .minimumText = {}}, 32) {}
};

QSpinBox *spinOf(SpinBox &box) {
    return qobject_cast<QSpinBox *>(box.widget());
}

} // namespace

// The toolkit's number box: its limits, the text at its least value, typing, and each load
// starting from the design's value.
class TestSpinBox : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SpinForm::instance().Unload(); }

    void limitsHold_data() {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("value");
        QTest::newRow("within") << 512 << 512;
        QTest::newRow("above the most") << 5000 << 1024;
        QTest::newRow("below the least") << 3 << 16;
    }
    void limitsHold() {
        QFETCH(int, written);
        SpinForm::instance().Length.setValue(written);
        QTEST(SpinForm::instance().Length.Value(), "value");
    }

    // At its least value the box shows its own text, not the number.
    void leastText() {
        SpinForm &f = SpinForm::instance();
        f.Count.setValue(0);
        QCOMPARE(spinOf(f.Count)->text(), QStringLiteral("0（直到停止）"));
        f.Count.setValue(7);
        QCOMPARE(spinOf(f.Count)->text(), QStringLiteral("7"));
        QCOMPARE(spinOf(f.Length)->specialValueText(), QString());
    }

    // What the user types or steps is the value.
    void typedAndStepped() {
        SpinForm &f = SpinForm::instance();
        f.Show();
        QSpinBox *spin = spinOf(f.Length);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("200"));
        QCOMPARE(f.Length.Value(), 200);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(f.Length.Value(), 201);
    }

    // A write loads the window hidden; after an unload the next load starts from the design.
    void eachLoadStartsAnew() {
        SpinForm &f = SpinForm::instance();
        QVERIFY(!f.isLoaded());
        f.Count.setValue(5);
        QVERIFY(f.isLoaded());
        QVERIFY(!f.isVisible());
        QCOMPARE(f.Count.Value(), 5);
        f.Unload();
        QCOMPARE(f.Count.Value(), 100);
    }
};

QTEST_MAIN(TestSpinBox)
#include "tst_spinbox.moc"
