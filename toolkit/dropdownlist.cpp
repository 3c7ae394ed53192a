/*
 * Builds a fresh combo box from the kept items and starting index at each window load; the current
 * pick lives only in that widget, so unloading loses it.
 */
#include "toolkit/dropdownlist.h"

#include <QComboBox>
#include <utility>

DropDownList::DropDownList(Form &form, const ControlPlace &place, QStringList list, int index)
    : Control(form, place), m_list(std::move(list)), m_initialIndex(index) {}

QWidget *DropDownList::createWidget(QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->addItems(m_list);
    combo->setCurrentIndex(m_initialIndex);
    // Connected after the items and starting index are set, so loading raises no Click.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this] {
        if (Click)
            Click();
    });
    return combo;
}

QComboBox *DropDownList::combo() const {
    return loadedWidget<QComboBox>();
}

int DropDownList::ListIndex() const {
    return combo()->currentIndex();
}
void DropDownList::setListIndex(int index) {
    // Setting the index that is already current raises no Click; -1 clears the pick.
    combo()->setCurrentIndex(index);
}

QString DropDownList::Text() const {
    return combo()->currentText();
}
