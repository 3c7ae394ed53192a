#pragma once

#include "toolkit/control.h"

#include <QString>

// A caption the tool writes. A placed label starts its lines at its top; one that the window's
// layout places is centred in the height the layout gives it.
class Label : public Control {
public:
    enum Alignment { Left, Centre };
    enum Lines { Wrapped, OneLine };
    Label(Form &form, const ControlPlace &place, QString caption, Alignment alignment,
          Lines lines = Wrapped);

    QString Caption() const;
    void setCaption(const QString &caption);

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QString m_caption;
    Alignment m_alignment;
    Lines m_lines;
};
