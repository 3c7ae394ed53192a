#pragma once

#include "toolkit/entrydisplay.h"
#include "toolkit/textbox.h"

#include <QString>

class QKeyEvent;
class QPlainTextEdit;

// A multi-line text box the user types into. Its widget keeps the text edit by edit, and shows
// a long line in paragraphs broken by display-only breaks (EntryDisplay), which the user and
// the handlers never see: what they read, copy or drag is the model's text.
class EntryBox : public TextBox {
public:
    enum ScrollBar { NoScrollBar, VerticalScrollBar };

    // A line is laid out in paragraphs of at most this many characters (a text given whole:
    // whole hex groups), so that a key costs the same however long the line.
    static constexpr int kParagraph = 1023;

    EntryBox(Form &form, const ControlPlace &place, ScrollBar scrollBar = NoScrollBar,
             QString text = QString());

protected:
    QWidget *createWidget(QWidget *parent) override;
    void readWidget() override;
    void replaceText(const QString &text) override;
    void replaceSelection(const QString &text) override;
    void showModel() override;
    void insertIntoWidget(const QString &text) override;
    void beforeKey(const QKeyEvent *key) override;

private:
    QPlainTextEdit *edit() const;
    // The user's edit of the widget's text, into the model.
    void contentsChanged(int position, int removed, int added);
    void replaceShown(int from, int removed, const EntryDisplay::Piece &piece);
    // Breaks the paragraphs an edit changed as a text given whole would break them.
    void settle();
    void stepOverSoftBreak(const QKeyEvent *key);
    QString selectedText() const;

    ScrollBar m_scrollBar;
    EntryDisplay m_entry;
    int m_settleFrom = -1; // the model range a user's edit changed, shown as it came
    int m_settleTo = -1;
};
