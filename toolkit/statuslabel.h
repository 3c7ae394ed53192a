#pragma once

#include "toolkit/control.h"

#include <QString>

// One line of small text that the program sets, cut with "…" where it does not fit; takes no
// focus and no input.
class StatusLabel : public Control {
public:
    StatusLabel(Form &form, const ControlPlace &place);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // What the widget shows now.
    QString shownText() const;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QString m_text;
};
