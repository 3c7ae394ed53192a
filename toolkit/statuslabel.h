#pragma once

#include "toolkit/control.h"

#include <QString>
#include <QStringView>
#include <functional>

// One line of small text that the program sets, in parts joined by " · ", the first of them
// the port and its device ("COM2 → /dev/ttyUSB0"). Where the line does not fit, the device
// loses characters in its middle ("…") so that the port's name and the parts after it stay
// whole; only when that is not enough is the line cut at its end. The whole text is the tooltip and
// the accessible description. Takes no focus and no input.
class StatusLabel : public Control {
public:
    static constexpr QStringView kSeparator = u" · ";
    static constexpr QStringView kArrow = u"→ ";

    StatusLabel(Form &form, const ControlPlace &place);

    // The text as shown in `width`, `advance` measuring a text's width.
    static QString fitted(const QString &text, int width,
                          const std::function<int(const QString &)> &advance);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // What the widget shows now.
    QString shownText() const;

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    QString m_text;
};
