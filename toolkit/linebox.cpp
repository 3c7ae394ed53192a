#include "toolkit/linebox.h"

#include <QLineEdit>
#include <algorithm>
#include <utility>

LineBox::LineBox(Form &form, const ControlPlace &place, Alignment alignment, QString text)
    : TextBox(form, place, std::move(text)), m_alignment(alignment) {}

QWidget *LineBox::createWidget(QWidget *parent) {
    resetModel();
    auto *line = new QLineEdit(parent);
    // A box the window's layout places is as tall as its text, which it centres as Qt does.
    const Qt::Alignment left = Qt::AlignLeft | (place().laidOut ? Qt::AlignVCenter : Qt::AlignTop);
    line->setAlignment(m_alignment == Centre ? Qt::AlignCenter : left);
    line->setPlaceholderText(m_placeholder);
    line->setText(initialText());
    line->setCursorPosition(0);
    watchUser(line);
    installMenu(line);
    return line;
}

void LineBox::readWidget() {
    QLineEdit *edit = line();
    if (!edit) {
        m_model.setText(QString());
        return;
    }
    m_model.setText(edit->text());
    const int position = edit->cursorPosition();
    // The anchor is the selection end where the cursor is not: with 2 to 5 selected and the cursor
    // at 2 it is 5, giving start 2, length 3.
    const int anchor =
        edit->hasSelectedText()
            ? (edit->selectionStart() == position ? edit->selectionEnd() : edit->selectionStart())
            : position;
    const int start = std::min(anchor, position);
    const int end = std::max(anchor, position);
    m_model.select(start, end - start);
}

void LineBox::showModel() {
    QLineEdit *edit = line();
    const QString &model = m_model.Text();
    const int selStart = m_model.SelStart();
    const int selEnd = selStart + m_model.SelLength();
    // Setting the text clears the undo history, so equal text is left alone.
    if (edit->text() != model)
        edit->setText(model);
    if (selEnd > selStart)
        edit->setSelection(selStart, selEnd - selStart);
    else
        edit->setCursorPosition(selStart);
}

void LineBox::insertIntoWidget(const QString &text) {
    if (QLineEdit *edit = line())
        edit->insert(text);
}

void LineBox::setPlaceholder(const QString &text) {
    m_placeholder = text;
    if (QLineEdit *edit = line())
        edit->setPlaceholderText(text);
}

QLineEdit *LineBox::line() const {
    return static_cast<QLineEdit *>(widget());
}
