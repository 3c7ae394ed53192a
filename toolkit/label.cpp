#include "toolkit/label.h"

#include <QLabel>
#include <utility>

Label::Label(Form &form, const ControlPlace &place, QString caption, Alignment alignment,
             Lines lines)
    : Control(form, place), m_caption(std::move(caption)), m_alignment(alignment), m_lines(lines) {}

QWidget *Label::createWidget(QWidget *parent) {
    auto *label = new QLabel(m_caption, parent);
    const Qt::Alignment vertical = place().laidOut ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment((m_alignment == Centre ? Qt::AlignHCenter : Qt::AlignLeft) | vertical);
    label->setWordWrap(m_lines == Wrapped);
    return label;
}

QString Label::Caption() const {
    return loadedWidget<QLabel>()->text();
}

void Label::setCaption(const QString &caption) {
    loadedWidget<QLabel>()->setText(caption);
}
