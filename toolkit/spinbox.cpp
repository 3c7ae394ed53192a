#include "toolkit/spinbox.h"

#include <QSpinBox>
#include <utility>

SpinBox::SpinBox(Form &form, const ControlPlace &place, int least, int most, int value,
                 QString leastText)
    : Control(form, place), m_least(least), m_most(most), m_initialValue(value),
      m_leastText(std::move(leastText)) {}

QWidget *SpinBox::createWidget(QWidget *parent) {
    auto *box = new QSpinBox(parent);
    box->setRange(m_least, m_most);
    box->setValue(m_initialValue);
    box->setSpecialValueText(m_leastText);
    return box;
}

QSpinBox *SpinBox::spin() const {
    return loadedWidget<QSpinBox>();
}

int SpinBox::Value() const {
    return spin()->value();
}
void SpinBox::setValue(int value) {
    spin()->setValue(value);
}
