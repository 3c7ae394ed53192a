#pragma once

#include "toolkit/buttoncontrol.h"

#include <QIcon>
#include <QString>
#include <functional>

// A two-state check box drawn as a push button, its picture above the caption: Value 0 raised,
// 1 pressed in. A change of Value, by the user or by code, raises Click.
class ToggleButton : public ButtonControl {
public:
    ToggleButton(Form &form, const ControlPlace &place, QString caption, QIcon picture);

    int Value() const;
    void setValue(int value);

    std::function<void()> Click;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QIcon m_picture;
};
