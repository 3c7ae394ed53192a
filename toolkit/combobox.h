#pragma once

#include "toolkit/control.h"

#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;

// A drop-down combo box over an unsorted list. Editable (DropDown): pick from the list or type
// any text, which it holds as typed. DropDownList: only the list's entries, the one of `text`
// (else the first) picked at the start.
class ComboBox : public Control {
public:
    enum Style { DropDown, DropDownList };

    ComboBox(Form &form, const ControlPlace &place, QString text, QStringList list,
             Style style = DropDown);

    QString Text() const;
    void setText(const QString &text);
    QStringList List() const;
    // The entry picked, from 0; -1: none (typed text that is no entry).
    int ListIndex() const;
    void setListIndex(int index);

    // A drop-down list's other entry picked, by the user or by code (not as the window loads).
    std::function<void()> Click;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QComboBox *combo() const;
    QString m_initialText;
    QStringList m_list;
    Style m_style;
};
