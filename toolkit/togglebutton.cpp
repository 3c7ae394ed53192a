#include "toolkit/togglebutton.h"

#include <QToolButton>

ToggleButton::ToggleButton(Form &form, const ControlPlace &place, const QString &caption,
                           QIcon picture)
    : Control(form, place), m_initialCaption(caption), m_picture(std::move(picture)) {}

QWidget *ToggleButton::createWidget(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setCheckable(true);
    button->setChecked(false);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(m_picture);
    button->setIconSize(QSize(32, 32));
    button->setText(m_initialCaption);
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QToolButton::toggled, button, [this] {
        if (Click)
            Click();
    });
    return button;
}

QToolButton *ToggleButton::button() const {
    ensureLoaded();
    return static_cast<QToolButton *>(widget());
}

int ToggleButton::Value() const { return button()->isChecked() ? 1 : 0; }
void ToggleButton::setValue(int value) { button()->setChecked(value != 0); }
QString ToggleButton::Caption() const { return button()->text(); }
void ToggleButton::setCaption(const QString &caption) { button()->setText(caption); }
