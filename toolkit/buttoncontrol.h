#pragma once

#include "toolkit/control.h"

#include <QString>

class QAbstractButton;

// A control drawn as a button, with a caption in which "&" marks the access key (Alt with the
// letter). Enter while it has the focus clicks it. The access key is the caption's own: a caption
// set without one leaves the button without a key.
class ButtonControl : public Control {
public:
    ButtonControl(Form &form, const ControlPlace &place, QString caption);

    QString Caption() const;
    void setCaption(const QString &caption);

    bool filterEvent(QObject *watched, QEvent *event) override;
    bool takesEnter() const override { return true; }

protected:
    const QString &designCaption() const { return m_designCaption; }
    QAbstractButton *button() const;

private:
    QString m_designCaption;
};
