/*
 * The stored text, list and style serve only to build the widget; afterwards reads and writes go
 * to the live combo box.
 */
#include "toolkit/combobox.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <utility>

ComboBox::ComboBox(Form &form, const ControlPlace &place, QString text, QStringList list,
                   Style style)
    : Control(form, place), m_initialText(std::move(text)), m_list(std::move(list)),
      m_style(style) {}

QWidget *ComboBox::createWidget(QWidget *parent) {
    auto *combo = new QComboBox(parent);
    if (m_style == DropDownList) {
        combo->addItems(m_list);
        // indexOf gives -1 for a text that is no entry, and max makes it 0: with entries A and B,
        // text B picks 1, text C picks 0.
        combo->setCurrentIndex(std::max<int>(m_list.indexOf(m_initialText), 0));
        // Connected after the first pick, so creation does not run Click; the handler is looked up
        // at each change, so it may be assigned later.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this] {
            if (Click)
                Click();
        });
        return combo;
    }
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what the box holds: no inline completion to a longer entry.
    combo->setCompleter(nullptr);
    combo->addItems(m_list);
    // Adding entries to an empty box makes the first one current; -1 undoes that.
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

int ComboBox::ListIndex() const {
    return combo()->currentIndex();
}
void ComboBox::setListIndex(int index) {
    combo()->setCurrentIndex(index);
}
