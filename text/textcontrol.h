#pragma once

#include <QString>

// What the tool's routines use of a text box: the text, the caret and insertion at the caret.
// Positions count characters, a line break as CR LF is two of them.
class TextControl {
public:
    virtual ~TextControl() = default;

    virtual QString Text() = 0;
    virtual void setText(const QString &text) = 0;
    virtual int textLength() = 0;
    virtual int SelStart() = 0;
    // Puts the caret at `position` (clamped to the text) and empties the selection.
    virtual void setSelStart(int position) = 0;
    // Replaces the selection with `text`; the caret ends behind it.
    virtual void setSelText(const QString &text) = 0;
};

// A text box's content without a widget: the model the toolkit's text box keeps, and the stand-in
// that tests hand to the routines.
class TextBuffer : public TextControl {
public:
    QString Text() override { return m_text; }
    // The same without a copy, for a buffer that is only read.
    const QString &Text() const { return m_text; }
    void setText(const QString &text) override;
    int textLength() override { return static_cast<int>(m_text.size()); }
    int SelStart() override { return m_selStart; }
    void setSelStart(int position) override;
    void setSelText(const QString &text) override;

    int SelLength() const { return m_selLength; }
    void select(int start, int length);
    // Whether `position` falls between the CR and the LF of a line break.
    bool splitsLineBreak(int position) const;

private:
    QString m_text;
    int m_selStart = 0;
    int m_selLength = 0;
};
