/*
 * Keeps a text model and its widget in step, whichever of them changed last. The public accessors
 * first call ensureLoaded, then pull the user's pending changes into the model; the setters go on
 * to alter the model and call changed, which leaves the widget's update to the kind of box.
 */
#include "toolkit/textboxcore.h"

#include <QObject>
#include <QWidget>
#include <utility>

TextBoxCore::TextBoxCore(Form &form, const ControlPlace &place, QString text)
    : Control(form, place), m_initialText(std::move(text)) {}

void TextBoxCore::resetModel() {
    m_model.setText(m_initialText);
    m_pushPending = false;
    m_widgetNewer = false;
}

void TextBoxCore::widgetDestroyed() {
    if (QWidget *w = widget())
        // Only the box's own connections: Qt's accessibility cache hears of the widget's end
        // through its destroyed signal, and would else hand out a dead widget's interface.
        QObject::disconnect(w, nullptr, w, nullptr);
    m_pushPending = false;
    m_widgetNewer = false;
}

void TextBoxCore::pullFromWidget() {
    if (!m_widgetNewer)
        return;
    // Cleared before reading, so a pull made from inside readWidget returns at once.
    m_widgetNewer = false;
    readWidget();
}

int16_t TextBoxCore::raiseKeyPress(int16_t code) {
    int16_t key = code;
    if (KeyPress)
        KeyPress(key);
    // With no handler the code comes back unchanged, which the boxes take as accepted.
    return key;
}

QString TextBoxCore::Text() {
    ensureLoaded();
    pullFromWidget();
    return m_model.Text();
}

void TextBoxCore::setText(const QString &text) {
    ensureLoaded();
    // If the flag stayed set, a later pull could put the widget's older state over this change.
    pullFromWidget();
    replaceText(text);
    changed();
}

int TextBoxCore::textLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.textLength();
}

int TextBoxCore::SelStart() {
    ensureLoaded();
    pullFromWidget();
    return m_model.SelStart();
}

int TextBoxCore::SelLength() {
    ensureLoaded();
    pullFromWidget();
    return m_model.SelLength();
}

void TextBoxCore::setSelStart(int position) {
    ensureLoaded();
    pullFromWidget();
    m_model.setSelStart(position);
    changed();
}

void TextBoxCore::setSelText(const QString &text) {
    ensureLoaded();
    pullFromWidget();
    replaceSelection(text);
    changed();
}
