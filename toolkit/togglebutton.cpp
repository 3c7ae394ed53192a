/*
 * Builds a checkable QToolButton and keeps no copy of its state: the value is read from and
 * written to the widget's checked flag, whose toggled signal raises Click.
 */
#include "toolkit/togglebutton.h"

#include "toolkit/twips.h"

#include <QFontMetrics>
#include <QToolButton>
#include <algorithm>
#include <utility>

ToggleButton::ToggleButton(Form &form, const ControlPlace &place, QString caption, QIcon picture)
    : ButtonControl(form, place, std::move(caption)), m_picture(std::move(picture)) {}

QWidget *ToggleButton::createWidget(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setCheckable(true);
    button->setChecked(false);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(m_picture);
    // The picture takes what the caption leaves of the button's height, at most 32 pixels.
    const QFont font = designFont().value_or(button->font());
    const int height = twips::toPixels(place().height, twips::screenDpi());
    // At 96 DPI a 900-twip button is 60 pixels high; a 15-pixel font leaves 37, capped to 32.
    const int side = std::clamp(height - QFontMetrics(font).height() - 8, 8, 32);
    button->setIconSize(QSize(side, side));
    button->setText(designCaption());
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QToolButton::toggled, button, [this] {
        if (Click)
            Click();
    });
    return button;
}

int ToggleButton::Value() const {
    return button()->isChecked() ? 1 : 0;
}
void ToggleButton::setValue(int value) {
    // Any nonzero value presses the button; setting the state it already has emits no toggled, so
    // no Click.
    button()->setChecked(value != 0);
}
