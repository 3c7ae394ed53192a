#pragma once

#include "toolkit/control.h"

#include <QString>
#include <QStringList>

class QComboBox;

// An editable drop-down combo box: pick from the unsorted list or type any text, which it
// holds as typed.
class ComboBox : public Control {
public:
    ComboBox(Form &form, const ControlPlace &place, QString text, QStringList list);

    QString Text() const;
    void setText(const QString &text);
    QStringList List() const;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QComboBox *combo() const;
    QString m_initialText;
    QStringList m_list;
};
