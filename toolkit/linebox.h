#pragma once

#include "toolkit/textbox.h"

#include <QString>

class QLineEdit;

// A one-line text box the user types into.
class LineBox : public TextBox {
public:
    enum Alignment { Left, Centre };

    LineBox(Form &form, const ControlPlace &place, Alignment alignment = Left,
            QString text = QString());

    // The grey text an empty box shows, saying what goes in.
    void setPlaceholder(const QString &text);

protected:
    QWidget *createWidget(QWidget *parent) override;
    void readWidget() override;
    void showModel() override;
    void insertIntoWidget(const QString &text) override;

private:
    QLineEdit *line() const;

    Alignment m_alignment;
    QString m_placeholder;
};
