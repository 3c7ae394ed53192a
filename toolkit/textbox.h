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
// typed, pasted, dropped or committed by an input method passes the KeyPress handler, which may
// change its code (0 cancels the key); selecting all (Ctrl+A) and copying (Ctrl+C) change nothing
// and happen whatever the handler does with their codes. The widget shows the model and catches up
// once per event-loop turn, so a burst of writes costs one re-layout. (A box only the tool writes
// is a LockedTextBox.)
class TextBox : public TextBoxCore {
public:
    // Shows pending model changes in the widget now instead of at the next event-loop turn.
    void flushToWidget() final;

    // Whether KeyPress leaves a code as it came; asked of command keys (Ctrl+X is 24) for the
    // box's context menu, which shows an entry's key only where the key works. None: all do.
    std::function<bool(int16_t KeyAscii)> KeyPassed;
    // Fills the box's context menu after Qt's own edit entries, each time it opens.
    std::function<void(QMenu &menu)> ContextMenu;

protected:
    TextBox(Form &form, const ControlPlace &place, QString text);

    bool filterEvent(QObject *watched, QEvent *event) override;
    void changed() override;
    // Takes pasted or dropped text as typed; false leaves the text to the widget as it came.
    bool typeIn(const QString &text);
    // The box's context menu on its widget.
    void installMenu(QWidget *widget);
    // While a batch lasts the handler's writes change the model only; its end shows them.
    bool batching() const { return m_batching; }
    // A batch ended; the model held `before` when it began.
    virtual void batchEnded(const QString &before) { (void)before; }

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
    void beginBatch();
    void endBatch();

    bool m_injecting = false;
    bool m_batching = false;
    QString m_batchBefore; // the model's text when the batch began
};
