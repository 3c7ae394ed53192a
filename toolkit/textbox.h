#pragma once

#include "toolkit/textboxcore.h"

#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QKeyEvent;
class QMenu;

// A text box the user types into, of either kind: a LineBox or an EntryBox. Every character
// typed or committed by an input method passes the KeyPress handler, which may change its code
// (0 cancels the key); text that comes in otherwise (a paste, a drop) goes in as it stands.
// Selecting all (Ctrl+A), copying (Ctrl+C) and pasting change nothing of the handler's and happen
// whatever it does with their codes. The widget shows the model and catches up
// once per event-loop turn, so a burst of writes costs one re-layout. (A box only the tool writes
// is a LockedTextBox.)
class TextBox : public TextBoxCore {
public:
    // Shows pending model changes in the widget now instead of at the next event-loop turn.
    void flushToWidget() final;

    // Whether KeyPress leaves a code as it came; asked of command keys (Ctrl+X is 24) for the
    // box's context menu, which shows an entry's key only where the key works. None: all do.
    std::function<bool(int16_t keycode)> KeyPassed;
    // Fills the box's context menu after Qt's own edit entries, each time it opens.
    std::function<void(QMenu &menu)> ContextMenu;

protected:
    TextBox(Form &form, const ControlPlace &place, QString text);

    bool filterEvent(QObject *watched, QEvent *event) override;
    void changed() override;
    // The box's context menu on its widget.
    void installMenu(QWidget *widget);

    // The user's edits, caret moves and selections in `edit` make the widget newer than the model.
    template <class Edit> void watchUser(Edit *edit) {
        const auto markNewer = [this] { markWidgetNewer(); };
        QObject::connect(edit, &Edit::textChanged, edit, markNewer);
        QObject::connect(edit, &Edit::cursorPositionChanged, edit, markNewer);
        QObject::connect(edit, &Edit::selectionChanged, edit, markNewer);
    }

    // Writes the model's text, caret and selection into the widget.
    virtual void showModel() = 0;
    // Puts typed text in at the widget's caret, as the widget's own typing would.
    virtual void insertIntoWidget(const QString &text) = 0;
    // Before a key reaches the widget.
    virtual void beforeKey(const QKeyEvent *key) { (void)key; }

private:
    bool filterKey(QEvent *event);
    bool filterInputMethod(QEvent *event);
    void insertTyped(const QString &text);
    bool keyWorks(QKeyCombination combination) const;
    void showOnlyWorkingKeys(QMenu &menu) const;

    bool m_injecting = false;
};
