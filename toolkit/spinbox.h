#pragma once

#include "toolkit/control.h"

#include <QString>
#include <functional>

class QSpinBox;

// A whole number the user types or steps with the arrows, within a range.
class SpinBox : public Control {
public:
    struct Range {
        int minimum = 0;
        int maximum = 99;
        int step = 1;
        QString minimumText; // shown in place of the minimum; empty: the number
    };

    SpinBox(Form &form, const ControlPlace &place, Range range, int value);

    int Value() const;
    void setValue(int value);
    bool Enabled() const;
    void setEnabled(bool enabled);

    // The user has finished with the number: Enter, or the focus gone elsewhere.
    std::function<void()> Change;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QSpinBox *spin() const;

    Range m_range;
    int m_initialValue;
};
