#pragma once

#include "text/textcontrol.h"
#include "toolkit/control.h"

#include <QString>
#include <cstdint>
#include <functional>

// What every kind of text box shares: its content lives in a model that counts a line break as
// CR LF, the routines read and write the model, and the widget shows it later; what the user
// changed in the widget is read back into the model before the model is read or written. A kind
// of box says how its widget shows the model and reads what the user did there.
class TextBoxCore : public Control, public TextControl {
public:
    QString Text() final;
    void setText(const QString &text) final;
    int textLength() final;
    int SelStart() final;
    void setSelStart(int position) final;
    void setSelText(const QString &text) final;
    int SelLength();

    // Raised before the box acts on a typed character, with its code: ASCII, Backspace 8,
    // Enter 13, Esc 27, Ctrl+letter 1 to 26, a Chinese character as its code page value. The
    // handler may change the code; 0 cancels the key.
    std::function<void(int16_t &keycode)> KeyPress;

protected:
    TextBoxCore(Form &form, const ControlPlace &place, QString text);

    const QString &initialText() const { return m_initialText; }
    // A new widget starts from the box's initial text, with nothing waiting either way.
    void resetModel();
    // The widget is going: the box's own connections to it go, and nothing waits.
    void widgetDestroyed() override;
    // Reads what the user changed in the widget since the model was last shown there.
    void pullFromWidget();
    // The user changed the widget's text, caret or selection.
    void markWidgetNewer() {
        if (!m_pushing)
            m_widgetNewer = true;
    }
    int16_t raiseKeyPress(int16_t code);

    // The widget's text, caret and selection, as far as they are not the model's already.
    virtual void readWidget() = 0;
    // How the kind of box takes a new text and a replaced selection into its model.
    virtual void replaceText(const QString &text) { m_model.setText(text); }
    virtual void replaceSelection(const QString &text) { m_model.setSelText(text); }
    // The model changed: the widget catches up when the kind of box says.
    virtual void changed() = 0;

    TextBuffer m_model;
    bool m_pushPending = false; // the widget has not shown the model's last change
    bool m_widgetNewer = false; // the user changed the widget since it showed the model
    bool m_pushing = false;     // the box itself is writing the widget

private:
    QString m_initialText;
};
