#pragma once

#include "text/textcontrol.h"
#include "toolkit/control.h"
#include "toolkit/textdisplay.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class TextView;

// A multi-line text box with a vertical scroll bar that only the tool writes: the user selects
// and copies but cannot change the text. Its model counts a line break as CR LF; the widget
// catches up at most ten times a second while it can be seen (at once after a quiet spell),
// showing long lines broken at the
// box's width by display-only breaks that a head cut does not move, so that it lays out only
// what is new.
class LockedTextBox : public Control, public TextControl {
public:
    LockedTextBox(Form &form, const ControlPlace &place, QString text = QString());

    QString Text() override;
    void setText(const QString &text) override;
    int textLength() override;
    int SelStart() override;
    void setSelStart(int position) override;
    void setSelText(const QString &text) override;
    int SelLength();

    // Raised before the box acts on a typed character, with its code (as a TextBox gives it);
    // 0 cancels the key. The box takes no typing whatever the handler returns.
    std::function<void(int16_t &KeyAscii)> KeyPress;

    // Shows pending model changes in the widget now instead of at the next refresh.
    void flushToWidget() override;

protected:
    QWidget *createWidget(QWidget *parent) override;
    void widgetDestroyed() override;
    bool filterEvent(QObject *watched, QEvent *event) override;

private:
    void pullFromWidget();
    void noteTextReplaced(const QString &text);
    void showInView(const QString &display);
    bool seen() const;
    QString selectedText();
    int lineWidth() const;
    void changed();

    QString m_initialText;
    TextBuffer m_model;
    bool m_pushPending = false;
    bool m_widgetNewer = false;
    bool m_pushing = false;
    DisplayLayout m_layout;
    TextDisplay m_shown{QString(), DisplayLayout{}}; // what the widget shows
    qsizetype m_headDropped = 0; // model characters cut off the shown text's head since then
    bool m_incremental = true;   // only head cuts and appends at the end since then
    QTimer *m_refresh = nullptr; // paces the redraws
    QElapsedTimer m_lastRefresh;
    TextView *m_view = nullptr;
};
