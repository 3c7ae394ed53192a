#pragma once

#include "toolkit/control.h"

#include <QString>

// A label the program writes, its text selectable with the mouse for copying: on one line, or
// wrapped to its width. (Label is the one whose caption the window's design gives.)
class SelectableLabel : public Control {
public:
    enum Wrap { OneLine, Wrapped };

    SelectableLabel(Form &form, const ControlPlace &place, Wrap wrap = OneLine);

    QString Caption() const;
    void setCaption(const QString &caption);

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    Wrap m_wrap;
};
