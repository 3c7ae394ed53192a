#include "forms/repeatsend/repeatsend.h"

#include "forms/demo/demo.h"
#include "forms/demo/logic/datasender.h"
#include "forms/portnotopen.h"
#include "hex/parsehex.h"
#include "text/codepage.h"
#include "toolkit/msgbox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

bool repeatsend::sendstored(const StoredSend &item) {
    demo &main = demo::instance();
    if (!main.MSComm1.PortOpen())
        return false;
    if (item.command) {
        // As the command window sends: the bytes in one write, DTR left high.
        if (item.hex) {
            parsehex(item.content);
            main.MSComm1.setOutput(hexbuf);
        } else {
            main.MSComm1.setOutput(codepage::toAnsi(item.content));
        }
        return true;
    }
    // As 发送数据 sends, in the item's own form.
    DemoState state = main.vars;
    state.sendmode = item.hex ? 1 : 0;
    return senddata(main.MSComm1, state, item.content);
}

repeatsend &repeatsend::instance() {
    static repeatsend *form = Form::adopt(new repeatsend);
    return *form;
}

repeatsend::repeatsend()
    : Form(QStringLiteral("定时发送"), 7200, 6600), Interval(*this, ControlPlace::inLayout(0),
                                                             {.minimum = RepeatSend::kMinIntervalMs,
                                                              .maximum = RepeatSend::kMaxIntervalMs,
                                                              .step = 1,
                                                              .minimumText = {}},
                                                             1000),
      Times(*this, ControlPlace::inLayout(1),
            {.minimum = 0,
             .maximum = 1'000'000'000,
             .step = 1,
             .minimumText = QStringLiteral("0（直到停止）")},
            10),
      Start(*this, ControlPlace::inLayout(2), QStringLiteral("开始(&S)")),
      Stop(*this, ControlPlace::inLayout(3), QStringLiteral("停止(&T)")),
      Note(*this, ControlPlace::inLayout(-1), QString(), Label::Left),
      ListCaption(*this, ControlPlace::inLayout(-1), QStringLiteral("命令列表"), Label::Left,
                  Label::OneLine),
      ItemName(*this, ControlPlace::inLayout(4)), ItemContent(*this, ControlPlace::inLayout(5)),
      ItemKind(*this, ControlPlace::inLayout(6), QString(),
               {QStringLiteral("数据"), QStringLiteral("命令")}, ComboBox::DropDownList),
      ItemWait(*this, ControlPlace::inLayout(7),
               {.minimum = 0,
                .maximum = RepeatSend::kMaxIntervalMs,
                .step = 1,
                .minimumText = QStringLiteral("0（不等）")},
               0),
      Add(*this, ControlPlace::inLayout(8), QStringLiteral("添加(&A)")),
      Remove(*this, ControlPlace::inLayout(9), QStringLiteral("删除(&D)")),
      SendSelected(*this, ControlPlace::inLayout(10), QStringLiteral("发送所选(&E)")),
      RunAll(*this, ControlPlace::inLayout(11), QStringLiteral("依次发送(&R)")),
      OpenList(*this, ControlPlace::inLayout(12), QStringLiteral("打开…")),
      SaveList(*this, ControlPlace::inLayout(13), QStringLiteral("保存…")),
      ListNote(*this, ControlPlace::inLayout(-1), QString(), Label::Left),
      m_run(
          [] {
              demo &main = demo::instance();
              if (!main.MSComm1.PortOpen())
                  return false;
              // As the button sends: DTR low around it, counted, logged.
              main.Command3_Click();
              return true;
          },
          [] {
              const demo &main = demo::instance();
              return main.statusLine.isSending() || main.MSComm1.pendingOutput() > 0;
          }),
      m_listrun([](const StoredSend &item) { return sendstored(item); },
                [] { return demo::instance().MSComm1.pendingOutput() > 0; }) {
    Start.Click = [this] { Start_Click(); };
    Stop.Click = [this] { Stop_Click(); };
    Add.Click = [this] { Add_Click(); };
    Remove.Click = [this] { Remove_Click(); };
    SendSelected.Click = [this] { SendSelected_Click(); };
    RunAll.Click = [this] { RunAll_Click(); };
    OpenList.Click = [this] { OpenList_Click(); };
    SaveList.Click = [this] { SaveList_Click(); };
    QObject::connect(&m_run, &RepeatSend::changed, this, [this] {
        demo::instance().sendingchanged();
        if (isLoaded())
            showstate();
    });
    QObject::connect(&m_run, &RepeatSend::finished, this, [this](const QString &why) {
        m_ended = why;
        if (isLoaded())
            showstate();
    });
    // The port's loss or closing ends the repeat: its next turn would find no port.
    const auto portended = [this] {
        if (m_run.stop()) {
            m_ended =
                QStringLiteral("定时发送已停止：串口已关闭。已发送 %1 次。").arg(m_run.sent());
            if (isLoaded())
                showstate();
        }
    };
    QObject::connect(&demo::instance().MSComm1, &MSComm::portClosed, this, portended);
    QObject::connect(&demo::instance().MSComm1, &MSComm::portLost, this, portended);
    QObject::connect(&demo::instance().MSComm1, &MSComm::arrived, this,
                     [this](const QByteArray &, bool dsr) { m_listrun.arrived(dsr); });
    QObject::connect(
        &m_listrun, &CommandListRun::done, this, [this](int index, const QString &result) {
            if (isLoaded())
                ListNote.setCaption(QStringLiteral("%1：%2").arg(m_list.value(index).name, result));
        });
    QObject::connect(&m_listrun, &CommandListRun::finished, this, [this](const QString &why) {
        if (isLoaded()) {
            ListNote.setCaption(ListNote.Caption() + u'\n' + why);
            showlist();
        }
    });
}

void repeatsend::Form_Load() {
    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("间隔(ms)"), Interval.widget());
    settings->addRow(QStringLiteral("次数"), Times.widget());
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Start.widget());
    buttons->addWidget(Stop.widget());
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(window());
    layout->addLayout(top);
    layout->addWidget(Note.widget());
    layout->addLayout(makelist());
    showstate();
}

void repeatsend::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_run.stop();
    m_listrun.stop();
    m_ended.clear();
}

void repeatsend::Start_Click() {
    if (!demo::instance().MSComm1.PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    m_ended.clear();
    if (const auto refused = m_run.start(Interval.Value(), Times.Value()))
        msgbox::MsgBox(*refused);
    showstate();
}

void repeatsend::Stop_Click() {
    if (m_run.stop())
        m_ended = QStringLiteral("定时发送已停止：已发送 %1 次，跳过 %2 次。")
                      .arg(m_run.sent())
                      .arg(m_run.skipped());
    showstate();
}

void repeatsend::showstate() {
    if (!isLoaded())
        return;
    Start.setEnabled(!m_run.running());
    Stop.setEnabled(m_run.running());
    Interval.setEnabled(!m_run.running());
    Times.setEnabled(!m_run.running());
    Note.setCaption(m_run.running() ? m_run.statusText() : m_ended);
}
