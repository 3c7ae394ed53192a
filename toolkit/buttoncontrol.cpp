/*
 * The stored design caption stays untouched here: caption reads and writes go to the live button,
 * and Enter becomes a click on it.
 */
#include "toolkit/buttoncontrol.h"

#include "toolkit/enterkey.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <utility>

ButtonControl::ButtonControl(Form &form, const ControlPlace &place, QString caption)
    : Control(form, place), m_designCaption(std::move(caption)) {}

QAbstractButton *ButtonControl::button() const {
    return loadedWidget<QAbstractButton>();
}

QString ButtonControl::Caption() const {
    return button()->text();
}

void ButtonControl::setCaption(const QString &caption) {
    // setText takes the new caption's access key, none if it has none.
    button()->setText(caption);
}

bool ButtonControl::filterEvent(QObject *watched, QEvent *event) {
    (void)watched;
    if (event->type() != QEvent::KeyPress || !isEnterKey(static_cast<QKeyEvent *>(event)))
        return false;
    button()->click();
    // The key press ends here even on a disabled button, where click() does nothing.
    return true;
}
