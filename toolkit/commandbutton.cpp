#include "toolkit/commandbutton.h"

#include <QPushButton>
#include <utility>

CommandButton::CommandButton(Form &form, const ControlPlace &place, QString caption, bool enabled)
    : Control(form, place), m_initialCaption(std::move(caption)), m_initialEnabled(enabled) {}

QWidget *CommandButton::createWidget(QWidget *parent) {
    auto *button = new QPushButton(m_initialCaption, parent);
    button->setEnabled(m_initialEnabled);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (Click)
            Click();
    });
    return button;
}

QPushButton *CommandButton::button() const {
    ensureLoaded();
    return static_cast<QPushButton *>(widget());
}

QString CommandButton::Caption() const {
    return button()->text();
}
void CommandButton::setCaption(const QString &caption) {
    button()->setText(caption);
}
bool CommandButton::Enabled() const {
    return button()->isEnabled();
}
void CommandButton::setEnabled(bool enabled) {
    button()->setEnabled(enabled);
}

void CommandButton::press() {
    QPushButton *b = button();
    if (b && b->isEnabled())
        b->click();
}
