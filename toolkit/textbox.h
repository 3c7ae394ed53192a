#pragma once

#include "text/textcontrol.h"
#include "toolkit/control.h"
#include "toolkit/entrydisplay.h"

#include <QKeyCombination>
#include <QString>
#include <cstdint>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QMenu;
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

    // A line in a multi-line box the user types into is laid out in paragraphs of at most this
    // many characters (a text given whole: whole hex groups), so that a key costs the same
    // however long the line.
    static constexpr int kEntryParagraph = 1023;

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
    // handler may change the code; 0 cancels the key. Selecting all (Ctrl+A) and copying
    // (Ctrl+C) change nothing and happen whatever the handler does with their codes.
    std::function<void(int16_t &KeyAscii)> KeyPress;
    // Whether KeyPress leaves a code as it came; asked of command keys (Ctrl+X is 24) for the
    // box's context menu, which shows an entry's key only where the key works. None: all do.
    std::function<bool(int16_t KeyAscii)> KeyPassed;
    // Fills the box's context menu after Qt's own edit entries, each time it opens.
    std::function<void(QMenu &menu)> ContextMenu;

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
    void installMenu(QWidget *widget);
    bool keyWorks(QKeyCombination combination) const;
    void showOnlyWorkingKeys(QMenu &menu) const;
    bool filterKey(QEvent *event);
    bool filterInputMethod(QEvent *event);
    // Takes pasted or dropped text as typed; false leaves the text to the widget as it came.
    bool typeIn(const QString &text);
    // While a batch lasts the handler's writes change the model only; its end shows them.
    void beginBatch();
    void endBatch();
    void insertTyped(const QString &text);
    QString widgetText() const;
    // The multi-line box the user types into keeps its widget's text edit by edit.
    bool isEntry() const { return m_edit != nullptr; }
    void entryContentsChanged(int position, int removed, int added);
    void replaceInEntry(int from, int removed, const EntryDisplay::Piece &piece);
    void replaceSelectionInEntry(const QString &text);
    void settleEntry();
    void stepOverSoftBreak(const QKeyEvent *key);
    QString selectedEntryText() const;

    Style m_style;
    QString m_initialText;
    TextBuffer m_model;
    bool m_pushPending = false;
    bool m_widgetNewer = false;
    bool m_pushing = false;
    bool m_injecting = false;
    bool m_batching = false;
    QString m_batchBefore; // the model's text when the batch began
    EntryDisplay m_entry;
    int m_settleFrom = -1; // the model range a user's edit changed, shown as it came
    int m_settleTo = -1;
    QPlainTextEdit *m_edit = nullptr;
    QLineEdit *m_line = nullptr;
};
