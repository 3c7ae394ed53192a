#pragma once

#include "toolkit/control.h"

#include <QString>

class QSpinBox;

// A box for a whole number within limits, typed or stepped with its arrows. At its least value
// it may show a text of its own in place of the number ("0（直到停止）").
class SpinBox : public Control {
public:
    SpinBox(Form &form, const ControlPlace &place, int least, int most, int value,
            QString leastText = QString());

    int Value() const;
    void setValue(int value);

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QSpinBox *spin() const;

    int m_least;
    int m_most;
    int m_initialValue;
    QString m_leastText;
};
