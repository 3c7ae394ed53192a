#include "forms/repeatsend/repeatsend.h"

#include "forms/demo/demo.h"
#include "forms/demo/logic/datasender.h"
#include "forms/portnotopen.h"
#include "hex/parsehex.h"
#include "text/codepage.h"
#include "toolkit/msgbox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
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
    : Form(QStringLiteral("定时发送"), 7200, 6600),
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
      m_listRun([](const StoredSend &item) { return sendstored(item); },
                [] { return demo::instance().MSComm1.pendingOutput() > 0; }) {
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
                     [this](const QByteArray &, bool dsr) { m_listRun.arrived(dsr); });
    QObject::connect(
        &m_listRun, &CommandListRun::done, this, [this](int index, const QString &result) {
            if (isLoaded())
                ListNote->setText(QStringLiteral("%1：%2").arg(m_list.value(index).name, result));
        });
    QObject::connect(&m_listRun, &CommandListRun::finished, this, [this](const QString &why) {
        if (isLoaded()) {
            ListNote->setText(ListNote->text() + u'\n' + why);
            showlist();
        }
    });
}

void repeatsend::Form_Load() {
    QWidget *w = window();
    Interval = new QSpinBox(w);
    Interval->setRange(RepeatSend::kMinIntervalMs, RepeatSend::kMaxIntervalMs);
    Interval->setValue(1000);
    Times = new QSpinBox(w);
    Times->setRange(0, 1'000'000'000);
    Times->setValue(10);
    Times->setSpecialValueText(QStringLiteral("0（直到停止）"));
    Start = new QPushButton(QStringLiteral("开始(&S)"), w);
    Stop = new QPushButton(QStringLiteral("停止(&T)"), w);
    Note = new QLabel(w);
    Note->setWordWrap(true);

    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("间隔(ms)"), Interval);
    settings->addRow(QStringLiteral("次数"), Times);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Start);
    buttons->addWidget(Stop);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(top);
    layout->addWidget(Note);
    layout->addLayout(makelist());

    QObject::connect(Start, &QPushButton::clicked, this, [this] { Start_Click(); });
    QObject::connect(Stop, &QPushButton::clicked, this, [this] { Stop_Click(); });
    showstate();
}

void repeatsend::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_run.stop();
    m_listRun.stop();
    m_ended.clear();
}

void repeatsend::Start_Click() {
    if (!demo::instance().MSComm1.PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    m_ended.clear();
    if (const auto refused = m_run.start(Interval->value(), Times->value()))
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
    Start->setEnabled(!m_run.running());
    Stop->setEnabled(m_run.running());
    Interval->setEnabled(!m_run.running());
    Times->setEnabled(!m_run.running());
    Note->setText(m_run.running() ? m_run.statusText() : m_ended);
}
