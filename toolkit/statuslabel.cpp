/*
 * The inner label keeps the full text apart from the shortened one it shows, so a resize or font
 * change cuts afresh from the whole. StatusLabel holds its own copy, from which createWidget fills
 * a new widget.
 */
#include "toolkit/statuslabel.h"

#include <QLabel>
#include <QResizeEvent>

namespace {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString &text) {
        m_full = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    // Sets QLabel's text to the cut string, so text() returns what is shown while m_full stays
    // whole.
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width())); }
    QString m_full;
};

} // namespace

StatusLabel::StatusLabel(Form &form, const ControlPlace &place) : Control(form, place) {}

QWidget *StatusLabel::createWidget(QWidget *parent) {
    auto *label = new ElidedLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFullText(m_text);
    return label;
}

void StatusLabel::setText(const QString &text) {
    m_text = text;
    // Without a widget the text is only stored, and createWidget shows it later.
    if (auto *label = static_cast<ElidedLabel *>(widget()))
        label->setFullText(text);
}

QString StatusLabel::shownText() const {
    const auto *label = static_cast<const QLabel *>(widget());
    return label ? label->text() : QString();
}
