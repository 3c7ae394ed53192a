/*
 * Wraps an editable combo box: the text and list given at construction stay in the handle and fill
 * the widget when it is made, while later reads and writes go to the widget.
 */
#include "toolkit/combobox.h"

#include <QComboBox>
#include <QLineEdit>
#include <utility>

ComboBox::ComboBox(Form &form, const ControlPlace &place, QString text, QStringList list)
    : Control(form, place), m_initialText(std::move(text)), m_list(std::move(list)) {}

QWidget *ComboBox::createWidget(QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what the box holds: no inline completion to a longer entry.
    combo->setCompleter(nullptr);
    combo->addItems(m_list);
    // Adding entries to an empty box makes the first one current. This undoes it, and has to come
    // before setEditText because a change of index rewrites the edit line.
    combo->setCurrentIndex(-1);
    combo->setEditText(m_initialText);
    return combo;
}

QComboBox *ComboBox::combo() const {
    return loadedWidget<QComboBox>();
}

QString ComboBox::Text() const {
    return combo()->currentText();
}
void ComboBox::setText(const QString &text) {
    combo()->setEditText(text);
}

QStringList ComboBox::List() const {
    QStringList items;
    for (int i = 0; i < combo()->count(); ++i)
        items << combo()->itemText(i);
    return items;
}
