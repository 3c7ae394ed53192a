/*
 * Ties a push button to its Click handler and to the window's default and cancel actions, which go
 * through press() and so end in the same clicked signal as the mouse.
 */
#include "toolkit/commandbutton.h"

#include "toolkit/form.h"

#include <QPushButton>
#include <utility>

CommandButton::CommandButton(Form &form, const ControlPlace &place, QString caption, bool enabled)
    : ButtonControl(form, place, std::move(caption)), m_initialEnabled(enabled) {}

QWidget *CommandButton::createWidget(QWidget *parent) {
    auto *button = new QPushButton(designCaption(), parent);
    button->setEnabled(m_initialEnabled);
    // In a dialog push buttons are auto-default, and a focused one would take over from the chosen
    // default button.
    button->setAutoDefault(false);
    button->setDefault(m_default);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        // Looked up at each click, so a handler may be set or replaced after the widget is made.
        if (Click)
            Click();
    });
    return button;
}

QPushButton *CommandButton::pushButton() const {
    return static_cast<QPushButton *>(button());
}

bool CommandButton::Enabled() const {
    return pushButton()->isEnabled();
}
void CommandButton::setEnabled(bool enabled) {
    pushButton()->setEnabled(enabled);
}

void CommandButton::setDefault(bool isDefault) {
    m_default = isDefault;
    // Asks widget(), as pushButton() would load the window; until then m_default is enough, since
    // createWidget reads it.
    if (widget())
        pushButton()->setDefault(isDefault);
    form().setDefaultAction(isDefault ? std::function<void()>([this] { press(); }) : nullptr);
}

void CommandButton::setCancel(bool isCancel) {
    form().setCancelAction(isCancel ? std::function<void()>([this] { press(); }) : nullptr);
}

void CommandButton::press() {
    QPushButton *b = pushButton();
    if (b && b->isEnabled())
        b->click();
}
