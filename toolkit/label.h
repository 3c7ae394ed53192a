/*
 * A text control whose caption and alignment are given at construction and applied whenever its
 * widget is created.
 */
#pragma once

#include "toolkit/control.h"

#include <QString>

class Label : public Control {
public:
    enum Alignment { Left, Centre };
    Label(Form &form, const ControlPlace &place, QString caption, Alignment alignment);

    QString Caption() const;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QString m_caption;
    Alignment m_alignment;
};
