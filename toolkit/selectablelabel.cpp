#include "toolkit/selectablelabel.h"

#include <QLabel>

SelectableLabel::SelectableLabel(Form &form, const ControlPlace &place, Wrap wrap)
    : Control(form, place), m_wrap(wrap) {}

QWidget *SelectableLabel::createWidget(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(m_wrap == Wrapped);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString SelectableLabel::Caption() const {
    return loadedWidget<QLabel>()->text();
}
void SelectableLabel::setCaption(const QString &caption) {
    loadedWidget<QLabel>()->setText(caption);
}
