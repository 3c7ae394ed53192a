#include "forms/profile/profile.h"

#include "forms/mainport.h"
#include "forms/mulesets/mulesets.h"
#include "forms/portnotopen.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"
#include "toolkit/msgbox.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kProfileFilter = QStringLiteral("参数方案 (*.json);;所有文件 (*)");

} // namespace

void profile::askthroughmulesets(uint8_t code) {
    mulesets &window = mulesets::instance();
    switch (code) {
    case protocol::kFrequency:
        window.Command1_Click();
        break;
    case protocol::kIdentityAddress:
        window.Command2_Click();
        break;
    case protocol::kDestinationAddress:
        window.Command3_Click();
        break;
    default:
        window.Command4_Click();
        break;
    }
}

profile &profile::instance() {
    static profile *form = Form::adopt(new profile);
    return *form;
}

profile::profile()
    : Form(QStringLiteral("参数方案"), 7800, 4200),
      ReadModule(*this, ControlPlace::inLayout(0), QStringLiteral("读取模块(&G)")),
      Apply(*this, ControlPlace::inLayout(1), QStringLiteral("应用到模块(&A)")),
      OpenProfile(*this, ControlPlace::inLayout(2), QStringLiteral("打开…")),
      SaveProfile(*this, ControlPlace::inLayout(3), QStringLiteral("保存…")),
      Note(*this, ControlPlace::inLayout(-1), QString(), Label::Left),
      m_run(m_watch, &profile::askthroughmulesets,
            [](const QByteArray &frame) { mainport().setOutput(frame); }) {
    ReadModule.Click = [this] { ReadModule_Click(); };
    Apply.Click = [this] { Apply_Click(); };
    OpenProfile.Click = [this] { OpenProfile_Click(); };
    SaveProfile.Click = [this] { SaveProfile_Click(); };
    m_watch.follow(mainport());
    QObject::connect(&m_run, &ProfileApply::finished, this, [this] { ended(); });
}

void profile::Form_Load() {
    QWidget *w = window();
    Fields = new QTableWidget(4, 4, w);
    Fields->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("方案"),
                                       QStringLiteral("模块"), QStringLiteral("结果")});
    Fields->verticalHeader()->hide();
    Fields->horizontalHeader()->setStretchLastSection(true);
    Fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const protocol::Query &query : protocol::kQueries) {
        QString name = QString::fromUtf16(query.button);
        name.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        Fields->setItem(query.field - 1, 0, new QTableWidgetItem(name));
        for (int column = 1; column < 4; ++column)
            Fields->setItem(query.field - 1, column, new QTableWidgetItem);
    }
    auto *buttons = new QGridLayout;
    buttons->addWidget(ReadModule.widget(), 0, 0);
    buttons->addWidget(Apply.widget(), 0, 1);
    buttons->addWidget(OpenProfile.widget(), 0, 2);
    buttons->addWidget(SaveProfile.widget(), 0, 3);
    auto *layout = new QVBoxLayout(w);
    layout->addWidget(Fields, 1);
    layout->addLayout(buttons);
    layout->addWidget(Note.widget());
    // The table first, then the buttons.
    QWidget::setTabOrder(Fields, ReadModule.widget());
    Fields->setFocus(Qt::OtherFocusReason);
    showfields();
}

void profile::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_run.stop();
}

void profile::setcurrent(const ModuleProfile &profile) {
    m_profile = profile;
    if (isLoaded())
        showfields();
}

void profile::showfields() {
    for (int number = 1; number <= 4; ++number) {
        Fields->item(number - 1, 1)->setText(m_profile.field(number));
        Fields->item(number - 1, 2)->setText(m_run.after().field(number));
        const QList<FieldCheck> &checks = m_run.checks();
        Fields->item(number - 1, 3)
            ->setText(checks.size() == 4 && !m_reading ? checks[number - 1].text() : QString());
    }
    ReadModule.setEnabled(!m_run.running());
    Apply.setEnabled(!m_run.running());
}

void profile::ReadModule_Click() {
    if (!mainport().PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    m_reading = true;
    Note.setCaption(QStringLiteral("正在读取模块参数…"));
    m_run.read();
    showfields();
}

void profile::Apply_Click() {
    if (!mainport().PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    m_reading = false;
    Note.setCaption(QStringLiteral("正在应用参数方案…"));
    m_run.apply(m_profile);
    showfields();
}

void profile::ended() {
    if (m_reading) {
        // What the module has becomes the profile, to keep or to apply to the next module.
        if (m_run.answeredAll())
            m_profile = m_run.after();
        if (isLoaded())
            Note.setCaption(m_run.answeredAll()
                                ? QStringLiteral("已读取模块参数。")
                                : QStringLiteral("模块没有回答全部查询（%1 ms 内），方案未改。")
                                      .arg(m_run.replyMs()));
    } else if (isLoaded()) {
        const bool allagree =
            std::all_of(m_run.checks().begin(), m_run.checks().end(), [](const FieldCheck &c) {
                return c.outcome != FieldCheck::Outcome::Differs;
            });
        Note.setCaption(allagree ? QStringLiteral("模块与参数方案一致。")
                                 : QStringLiteral("模块与参数方案不符。"));
    }
    if (isLoaded())
        showfields();
}

bool profile::openprofile(const QString &path) {
    auto loaded = loadprofile(path);
    if (const QString *problem = std::get_if<QString>(&loaded)) {
        msgbox::MsgBox(*problem);
        return false;
    }
    setcurrent(std::get<ModuleProfile>(loaded));
    return true;
}

bool profile::saveprofile(const QString &path) {
    if (const auto failure = ::saveprofile(path, m_profile)) {
        msgbox::MsgBox(*failure);
        return false;
    }
    return true;
}

void profile::OpenProfile_Click() {
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("打开参数方案"),
                                                      QString(), kProfileFilter);
    if (!path.isEmpty())
        openprofile(path);
}

void profile::SaveProfile_Click() {
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("保存参数方案"), QStringLiteral("参数方案.json"), kProfileFilter);
    if (!path.isEmpty())
        saveprofile(path);
}
