/*
 * Creates a word-wrapped, top-aligned QLabel from the stored caption and alignment. Caption reads
 * the text from the widget, not from the stored string.
 */
#include "toolkit/label.h"

#include <QLabel>
#include <utility>

Label::Label(Form &form, const ControlPlace &place, QString caption, Alignment alignment)
    : Control(form, place), m_caption(std::move(caption)), m_alignment(alignment) {}

QWidget *Label::createWidget(QWidget *parent) {
    auto *label = new QLabel(m_caption, parent);
    label->setAlignment((m_alignment == Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QString Label::Caption() const {
    return loadedWidget<QLabel>()->text();
}
