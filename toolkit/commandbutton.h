#pragma once

#include "toolkit/buttoncontrol.h"

#include <QString>
#include <functional>

class QPushButton;

// A push button. One button of a window may be its default button (Enter presses it, and it is
// drawn as the default) and one its cancel button (Esc presses it).
class CommandButton : public ButtonControl {
public:
    CommandButton(Form &form, const ControlPlace &place, QString caption, bool enabled = true);

    bool Enabled() const;
    void setEnabled(bool enabled);
    void setDefault(bool isDefault);
    void setCancel(bool isCancel);

    // What a click, its access key, Enter as default or Esc as cancel button do.
    std::function<void()> Click;
    // Clicks the button as the user would: nothing while it is disabled.
    void press();

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QPushButton *pushButton() const;
    bool m_initialEnabled;
    bool m_default = false;
};
