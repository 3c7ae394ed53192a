/*
 * Sets rows in a three-column grid and reads them back, both through the grid's own getters and
 * from the QTableWidget behind it. One form, built at first use and kept for the whole run, holds
 * the grid. cleanup unloads that form after each test, so a test sets the rows it needs itself.
 */
#include "toolkit/form.h"
#include "toolkit/grid.h"

#include <QTableWidget>
#include <QtTest>

namespace {

class GridForm : public Form {
public:
    static GridForm &instance() {
        static GridForm *form = Form::adopt(new GridForm);
        return *form;
    }
    Grid Table;

private:
    GridForm()
        : Form(QStringLiteral("表格"), 5760, 2880),
          Table(*this, {120, 120, 5400, 2400, 0, {}},
                {QStringLiteral("包长"), QStringLiteral("吞吐量"), QStringLiteral("饱和")}) {}
};

// Relies on the grid's widget being a QTableWidget; the cast gives null for another class.
QTableWidget *tableOf(Grid &grid) {
    return qobject_cast<QTableWidget *>(grid.widget());
}

} // namespace

// The toolkit's read-only table: its head, its rows as set (each setting replaces them all), the
// bold row, and nothing the user can edit.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { GridForm::instance().Unload(); }

    void rowsAsSet() {
        Grid &t = GridForm::instance().Table;
        QCOMPARE(t.Cols(), 3);
        QCOMPARE(t.Rows(), 0);
        QCOMPARE(tableOf(t)->horizontalHeaderItem(2)->text(), QStringLiteral("饱和"));
        // The bold row is counted from 0, so 2 means the row of 256.
        t.setRows({{"64", "640", ""}, {"128", "1280", ""}, {"256", "1500", "饱和"}}, 2);
        QCOMPARE(t.Rows(), 3);
        QCOMPARE(t.TextMatrix(1, 1), QStringLiteral("1280"));
        QCOMPARE(t.TextMatrix(2, 2), QStringLiteral("饱和"));
        QVERIFY(!t.RowBold(0) && !t.RowBold(1) && t.RowBold(2));
        QVERIFY(tableOf(t)->item(2, 1)->font().bold());
        // Fewer rows, no bold one: the rest go, and so does the bold.
        t.setRows({{"64", "640", ""}}, std::nullopt);
        QCOMPARE(t.Rows(), 1);
        QVERIFY(!t.RowBold(0));
        // Row 1 went with the second setting; its cell now reads as an empty string, not as the
        // old 128.
        QCOMPARE(t.TextMatrix(1, 0), QString());
    }

    void nothingToEdit() {
        GridForm &f = GridForm::instance();
        f.Show();
        f.Table.setRows({{"64", "640", ""}}, std::nullopt);
        QTableWidget *table = tableOf(f.Table);
        // visualItemRect answers in viewport coordinates, so the events go to the viewport.
        const QRect cell = table->visualItemRect(table->item(0, 1));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClicks(table->viewport(), QStringLiteral("9"));
        QTest::keyClick(table->viewport(), Qt::Key_Return);
        QCOMPARE(f.Table.TextMatrix(0, 1), QStringLiteral("640"));
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
