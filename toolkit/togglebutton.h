#pragma once

#include "toolkit/control.h"

#include <QIcon>
#include <QString>
#include <functional>

class QToolButton;

// A two-state check box drawn as a push button, its picture above the caption: Value 0 raised,
// 1 pressed in. A change of Value, by the user or by code, raises Click.
class ToggleButton : public Control {
public:
    ToggleButton(Form &form, const ControlPlace &place, QString caption, QIcon picture);

    int Value() const;
    void setValue(int value);
    QString Caption() const;
    void setCaption(const QString &caption);

    std::function<void()> Click;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QToolButton *button() const;
    QString m_initialCaption;
    QIcon m_picture;
};
