#pragma once

#include "text/textcontrol.h"
#include "toolkit/control.h"
#include "toolkit/textdisplay.h"

#include <QString>
#include <cstdint>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

// A text box the user types into. Its content lives in a model that counts a line break as
// CR LF; the widget shows the model and catches up once per event-loop turn, so a burst of
// appends costs one re-layout. (A box only the tool writes is a LockedTextBox.)
class TextBox : public Control, public TextControl {
public:
    struct Style {
        bool multiLine = false;
        bool verticalScrollBar = false;
        bool centred = false;
    };

    TextBox(Form &form, const ControlPlace &place, const Style &style, QString text = QString());

    QString Text() override;
    void setText(const QString &text) override;
    int textLength() override;
    int SelStart() override;
    void setSelStart(int position) override;
    void setSelText(const QString &text) override;
    int SelLength();

    // Raised before the box handles a typed character, with its code: ASCII, Backspace 8,
    // Enter 13, Esc 27, Ctrl+letter 1 to 26, a Chinese character as its code page value. The
    // handler may change the code; 0 cancels the key.
    std::function<void(int16_t &KeyAscii)> KeyPress;

    // Shows pending model changes in the widget now instead of at the next event-loop turn.
    void flushToWidget() override;

protected:
    QWidget *createWidget(QWidget *parent) override;
    void widgetDestroyed() override;
    bool filterEvent(QObject *watched, QEvent *event) override;

private:
    void pullFromWidget();
    void changed();
    int16_t raiseKeyPress(int16_t code);
    bool filterKey(QEvent *event);
    bool filterInputMethod(QEvent *event);
    // Takes pasted or dropped text as typed; false leaves the text to the widget as it came.
    bool typeIn(const QString &text);
    void insertTyped(const QString &text);
    QString widgetText() const;

    Style m_style;
    QString m_initialText;
    TextBuffer m_model;
    bool m_pushPending = false;
    bool m_widgetNewer = false;
    bool m_pushing = false;
    bool m_injecting = false;
    TextDisplay m_shown{QString(), DisplayLayout{}}; // what the multi-line widget shows
    QPlainTextEdit *m_edit = nullptr;
    QLineEdit *m_line = nullptr;
};
