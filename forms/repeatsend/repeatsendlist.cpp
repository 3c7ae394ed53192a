// The window 定时发送's command list (命令列表): the stored sends, their fields, and the buttons
// that send them and keep them in a file.
#include "forms/portnotopen.h"
#include "forms/repeatsend/repeatsend.h"
#include "toolkit/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kListFilter = QStringLiteral("命令列表 (*.json);;所有文件 (*)");

QString itemText(const StoredSend &send) {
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
    ItemName = new QLineEdit(w);
    ItemContent = new QLineEdit(w);
    ItemHex = new QCheckBox(QStringLiteral("HEX"), w);
    ItemKind = new QComboBox(w);
    ItemKind->addItems({QStringLiteral("数据"), QStringLiteral("命令")});
    ItemWait = new QSpinBox(w);
    ItemWait->setRange(0, RepeatSend::kMaxIntervalMs);
    ItemWait->setSpecialValueText(QStringLiteral("0（不等）"));
    Add = new QPushButton(QStringLiteral("添加(&A)"), w);
    Remove = new QPushButton(QStringLiteral("删除(&D)"), w);
    SendSelected = new QPushButton(QStringLiteral("发送所选(&E)"), w);
    RunAll = new QPushButton(QStringLiteral("依次发送(&R)"), w);
    OpenList = new QPushButton(QStringLiteral("打开…"), w);
    SaveList = new QPushButton(QStringLiteral("保存…"), w);
    ListNote = new QLabel(w);
    ListNote->setWordWrap(true);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("名称"), ItemName);
    fields->addRow(QStringLiteral("内容"), ItemContent);
    auto *kind = new QHBoxLayout;
    kind->addWidget(ItemKind);
    kind->addWidget(ItemHex);
    fields->addRow(QStringLiteral("类型"), kind);
    fields->addRow(QStringLiteral("等待应答(ms)"), ItemWait);
    auto *buttons = new QGridLayout;
    const QList<QPushButton *> all{Add, Remove, SendSelected, RunAll, OpenList, SaveList};
    for (int i = 0; i < all.size(); ++i)
        buttons->addWidget(all[i], i / 3, i % 3);
    auto *layout = new QVBoxLayout;
    layout->addWidget(new QLabel(QStringLiteral("命令列表"), w));
    layout->addWidget(List, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(ListNote);

    QObject::connect(Add, &QPushButton::clicked, this, [this] { Add_Click(); });
    QObject::connect(Remove, &QPushButton::clicked, this, [this] { Remove_Click(); });
    QObject::connect(SendSelected, &QPushButton::clicked, this, [this] { SendSelected_Click(); });
    QObject::connect(RunAll, &QPushButton::clicked, this, [this] { RunAll_Click(); });
    QObject::connect(OpenList, &QPushButton::clicked, this, [this] { OpenList_Click(); });
    QObject::connect(SaveList, &QPushButton::clicked, this, [this] { SaveList_Click(); });
    // Picking an entry puts its fields up, to change and add again.
    QObject::connect(List, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= m_list.size())
            return;
        const StoredSend &send = m_list[row];
        ItemName->setText(send.name);
        ItemContent->setText(send.content);
        ItemHex->setChecked(send.hex);
        ItemKind->setCurrentIndex(send.command ? 1 : 0);
        ItemWait->setValue(send.waitMs);
    });
    showlist();
    return layout;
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
        List->addItem(itemText(send));
    List->setCurrentRow(std::min(row, static_cast<int>(m_list.size()) - 1));
    const bool running = m_listRun.running();
    RunAll->setText(running ? QStringLiteral("停止依次发送") : QStringLiteral("依次发送(&R)"));
    SendSelected->setEnabled(!running);
}

void repeatsend::Add_Click() {
    StoredSend send{ItemName->text().trimmed(), ItemContent->text(), ItemHex->isChecked(),
                    ItemKind->currentIndex() == 1, ItemWait->value()};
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
        ListNote->setText(QStringLiteral("%1：已发送").arg(m_list[row].name));
}

void repeatsend::RunAll_Click() {
    if (m_listRun.running()) {
        m_listRun.stop();
        return;
    }
    if (m_list.isEmpty())
        return;
    ListNote->clear();
    m_listRun.start(m_list);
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
