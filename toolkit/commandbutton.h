#pragma once

#include "toolkit/control.h"

#include <QString>
#include <functional>

class QPushButton;

// A push button; "&" in the caption marks its access key (Alt with the letter).
class CommandButton : public Control {
public:
    CommandButton(Form &form, const ControlPlace &place, QString caption, bool enabled = true);

    QString Caption() const;
    void setCaption(const QString &caption);
    bool Enabled() const;
    void setEnabled(bool enabled);

    // What a click, its access key, Enter as default or Esc as cancel button do.
    std::function<void()> Click;
    // Clicks the button as the user would: nothing while it is disabled.
    void press();

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QPushButton *button() const;
    QString m_initialCaption;
    bool m_initialEnabled;
};
