#include "toolkit/spinbox.h"

#include <QSpinBox>
#include <utility>

SpinBox::SpinBox(Form &form, const ControlPlace &place, Range range, int value)
    : Control(form, place), m_range(std::move(range)), m_initialValue(value) {}

QWidget *SpinBox::createWidget(QWidget *parent) {
    auto *spin = new QSpinBox(parent);
    spin->setRange(m_range.minimum, m_range.maximum);
    spin->setSingleStep(m_range.step);
    spin->setSpecialValueText(m_range.minimumText);
    spin->setValue(m_initialValue);
    QObject::connect(spin, &QSpinBox::editingFinished, spin, [this] {
        if (Change)
            Change();
    });
    return spin;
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

bool SpinBox::Enabled() const {
    return spin()->isEnabled();
}
void SpinBox::setEnabled(bool enabled) {
    spin()->setEnabled(enabled);
}
