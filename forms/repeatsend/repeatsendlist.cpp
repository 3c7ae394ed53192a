// The window 定时发送's command list (命令列表): the stored sends, their fields, and the buttons
// that send them and keep them in a file.
#include "forms/portnotopen.h"
#include "forms/repeatsend/repeatsend.h"
#include "toolkit/msgbox.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

const QString kListFilter = QStringLiteral("命令列表 (*.json);;所有文件 (*)");

QString itemtext(const StoredSend &send) {
    QString text =
        QStringLiteral("%1  [%2%3] %4")
            .arg(send.name, send.command ? QStringLiteral("命令") : QStringLiteral("数据"),
                 send.hex ? QStringLiteral(" HEX") : QString(), send.content);
    if (send.waitMs > 0)
        text += QStringLiteral("  等待 %1 ms").arg(send.waitMs);
    return text;
}

} // namespace

QLayout *repeatsend::makelist() {
    QWidget *w = window();
    List = new QListWidget(w);
    ItemHex = new QCheckBox(QStringLiteral("HEX"), w);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("名称"), ItemName.widget());
    fields->addRow(QStringLiteral("内容"), ItemContent.widget());
    auto *kind = new QHBoxLayout;
    kind->addWidget(ItemKind.widget());
    kind->addWidget(ItemHex);
    fields->addRow(QStringLiteral("类型"), kind);
    fields->addRow(QStringLiteral("等待应答(ms)"), ItemWait.widget());
    auto *buttons = new QGridLayout;
    const QList<CommandButton *> all{&Add, &Remove, &SendSelected, &RunAll, &OpenList, &SaveList};
    for (int i = 0; i < all.size(); ++i)
        buttons->addWidget(all[i]->widget(), i / 3, i % 3);
    auto *layout = new QVBoxLayout;
    layout->addWidget(ListCaption.widget());
    layout->addWidget(List, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(ListNote.widget());
    // The list and the check box in their places among the toolkit's controls.
    QWidget::setTabOrder(Stop.widget(), List);
    QWidget::setTabOrder(List, ItemName.widget());
    QWidget::setTabOrder(ItemContent.widget(), ItemHex);
    QWidget::setTabOrder(ItemHex, ItemKind.widget());

    QObject::connect(List, &QListWidget::currentRowChanged, this,
                     [this](int row) { List_Click(row); });
    showlist();
    return layout;
}

void repeatsend::List_Click(int row) {
    // Picking an entry puts its fields up, to change and add again.
    if (row < 0 || row >= m_list.size())
        return;
    const StoredSend &send = m_list[row];
    ItemName.setText(send.name);
    ItemContent.setText(send.content);
    ItemHex->setChecked(send.hex);
    ItemKind.setListIndex(send.command ? 1 : 0);
    ItemWait.setValue(send.waitMs);
}

void repeatsend::setstoredsends(const QList<StoredSend> &list) {
    m_list = list;
    if (isLoaded())
        showlist();
}

void repeatsend::showlist() {
    const int row = List->currentRow();
    List->clear();
    for (const StoredSend &send : m_list)
        List->addItem(itemtext(send));
    List->setCurrentRow(std::min(row, static_cast<int>(m_list.size()) - 1));
    const bool running = m_listrun.running();
    RunAll.setCaption(running ? QStringLiteral("停止依次发送") : QStringLiteral("依次发送(&R)"));
    SendSelected.setEnabled(!running);
}

void repeatsend::Add_Click() {
    StoredSend send{ItemName.Text().trimmed(), ItemContent.Text(), ItemHex->isChecked(),
                    ItemKind.ListIndex() == 1, ItemWait.Value()};
    if (send.name.isEmpty()) {
        msgbox::MsgBox(QStringLiteral("请给这一项起个名称。"));
        return;
    }
    // A name already there is that entry changed.
    const auto same = std::find_if(m_list.begin(), m_list.end(),
                                   [&](const StoredSend &s) { return s.name == send.name; });
    if (same != m_list.end())
        *same = send;
    else
        m_list << send;
    showlist();
}

void repeatsend::Remove_Click() {
    const int row = List->currentRow();
    if (row < 0 || row >= m_list.size())
        return;
    m_list.removeAt(row);
    showlist();
}

void repeatsend::SendSelected_Click() {
    const int row = List->currentRow();
    if (row < 0 || row >= m_list.size())
        return;
    if (!sendstored(m_list[row]))
        msgbox::MsgBox(kPortNotOpen);
    else
        ListNote.setCaption(QStringLiteral("%1：已发送").arg(m_list[row].name));
}

void repeatsend::RunAll_Click() {
    if (m_listrun.running()) {
        m_listrun.stop();
        return;
    }
    if (m_list.isEmpty())
        return;
    ListNote.setCaption(QString());
    m_listrun.start(m_list);
    showlist();
}

bool repeatsend::openlist(const QString &path) {
    auto loaded = loadcommandlist(path);
    if (const QString *problem = std::get_if<QString>(&loaded)) {
        msgbox::MsgBox(*problem);
        return false;
    }
    setstoredsends(std::get<QList<StoredSend>>(loaded));
    return true;
}

bool repeatsend::savelist(const QString &path) {
    if (const auto failure = savecommandlist(path, m_list)) {
        msgbox::MsgBox(*failure);
        return false;
    }
    return true;
}

void repeatsend::OpenList_Click() {
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("打开命令列表"),
                                                      QString(), kListFilter);
    if (!path.isEmpty())
        openlist(path);
}

void repeatsend::SaveList_Click() {
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("保存命令列表"),
                                                      QStringLiteral("命令列表.json"), kListFilter);
    if (!path.isEmpty())
        savelist(path);
}
