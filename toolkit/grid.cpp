#include "toolkit/grid.h"

#include <QHeaderView>
#include <QTableWidget>
#include <utility>

Grid::Grid(Form &form, const ControlPlace &place, QStringList columns)
    : Control(form, place), m_columns(std::move(columns)) {}

QWidget *Grid::createWidget(QWidget *parent) {
    auto *table = new QTableWidget(0, int(m_columns.size()), parent);
    table->setHorizontalHeaderLabels(m_columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

QTableWidget *Grid::table() const {
    return loadedWidget<QTableWidget>();
}

int Grid::Rows() const {
    return table()->rowCount();
}
int Grid::Cols() const {
    return table()->columnCount();
}

QString Grid::TextMatrix(int row, int column) const {
    const QTableWidgetItem *item = table()->item(row, column);
    return item ? item->text() : QString();
}

bool Grid::RowBold(int row) const {
    const QTableWidgetItem *item = table()->item(row, 0);
    return item && item->font().bold();
}

void Grid::setRows(const QList<QStringList> &rows, std::optional<int> bold) {
    QTableWidget *t = table();
    t->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row)
        for (int column = 0; column < int(rows[row].size()); ++column) {
            auto *item = new QTableWidgetItem(rows[row][column]);
            if (bold == row) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            t->setItem(row, column, item);
        }
}
