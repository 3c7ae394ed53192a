#pragma once

#include "toolkit/control.h"

#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;

// A drop-down list to pick one of its items from, with nothing to type (a combo box of the list
// kind; ComboBox is the one that takes any text). A change of the pick, by the user or by code,
// raises Click.
class DropDownList : public Control {
public:
    DropDownList(Form &form, const ControlPlace &place, QStringList list, int index = 0);

    // The item picked, from 0.
    int ListIndex() const;
    void setListIndex(int index);
    QString Text() const;

    std::function<void()> Click;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QComboBox *combo() const;

    QStringList m_list;
    int m_initialIndex;
};
