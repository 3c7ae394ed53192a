#pragma once

#include "toolkit/control.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QTableWidget;

// A table the program fills and the user reads: a head over its columns, rows of texts, one row
// that may stand out in bold; nothing in it can be edited. The columns are as wide as their
// texts.
class Grid : public Control {
public:
    Grid(Form &form, const ControlPlace &place, QStringList columns);

    int Rows() const;
    int Cols() const;
    QString TextMatrix(int row, int column) const;
    bool RowBold(int row) const;
    // Every row anew, `bold` (where there is one) in bold.
    void setRows(const QList<QStringList> &rows, std::optional<int> bold);

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QTableWidget *table() const;

    QStringList m_columns;
};
