/*
 * Ties a control to its form and its widget: registration lasts from constructor to destructor,
 * while the widget is held only from create to destroy.
 */
#include "toolkit/control.h"

#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

#include <QWidget>

Control::Control(Form &form, const ControlPlace &place) : m_form(form), m_place(place) {
    form.addControl(this);
}

Control::~Control() {
    // The widget outlives its handle until the window goes; it must not call back into it.
    if (m_widget)
        QObject::disconnect(m_widget, nullptr, nullptr, nullptr);
    m_form.removeControl(this);
}

std::optional<QFont> Control::designFont() const {
    if (!m_place.songtiPoints)
        return std::nullopt;
    return fonts::songti(*m_place.songtiPoints);
}

void Control::ensureLoaded() const {
    m_form.Load();
}

void Control::create(QWidget *parent) {
    m_widget = createWidget(parent);
    // A control marked as laid out skips its twips rectangle.
    if (!m_place.laidOut)
        m_widget->setGeometry(
            twips::toPixels(QRect(m_place.left, m_place.top, m_place.width, m_place.height)));
    if (const std::optional<QFont> font = designFont())
        m_widget->setFont(*font);
    // A negative tab index bars focus by click as well as by Tab.
    if (m_place.tabIndex < 0)
        m_widget->setFocusPolicy(Qt::NoFocus);
}

void Control::destroy() {
    // The hook runs first, while m_widget still holds the old pointer.
    widgetDestroyed();
    m_widget = nullptr;
}
