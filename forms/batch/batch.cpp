/*
 * Drives a batch run that gives one module profile to a series of modules through the tool's main
 * serial port. Start_Click checks the profile and the typed ports and hands them to m_batch, which
 * reaches the port, the device's name and the repeat question through the callbacks given in the
 * constructor. Its signals bring lines and state back to the window. The port is the one the main
 * window uses, so a run closes whatever was open there.
 */
#include "forms/batch/batch.h"

#include "forms/demo/demo.h"
#include "forms/mainport.h"
#include "forms/profile/profile.h"
#include "protocol/protocol.h"
#include "serial/commerror.h"
#include "serial/portregistry.h"
#include "serial/shownportname.h"
#include "toolkit/msgbox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString profiletext(const ModuleProfile &profile) {
    // A default-constructed profile stands for "none chosen"; Start_Click refuses to run on the
    // same test.
    if (profile == ModuleProfile{})
        return QStringLiteral("（参数方案窗口中还没有方案）");
    return QStringLiteral("频率 %1 · 身份地址 %2 · 目的地址 %3 · 软件版本 %4")
        .arg(profile.frequency, profile.identity, profile.destination, profile.version);
}

} // namespace

batch &batch::instance() {
    static batch *form = Form::adopt(new batch);
    return *form;
}

// m_watch is handed to m_apply and m_apply to m_batch. Members are built in the order the class
// declares them, so that order has to stay.
batch::batch()
    : Form(QStringLiteral("批量设置"), 9000, 6000),
      ProfileText(*this, ControlPlace::inLayout(-1), QString(), Label::Left),
      Mode(*this, ControlPlace::inLayout(0), QString(),
           {QStringLiteral("依次设置各串口"), QStringLiteral("插上即设置")},
           ComboBox::DropDownList),
      Ports(*this, ControlPlace::inLayout(1), LineBox::Left, QStringLiteral("2")),
      Baud(*this, ControlPlace::inLayout(2), QStringLiteral("1200"),
           {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
            QStringLiteral("9600"), QStringLiteral("19200")}),
      CsvPath(*this, ControlPlace::inLayout(3), LineBox::Left, QStringLiteral("批量设置.csv")),
      Start(*this, ControlPlace::inLayout(4), QStringLiteral("开始(&S)")),
      Stop(*this, ControlPlace::inLayout(5), QStringLiteral("停止(&T)")),
      Counter(*this, ControlPlace::inLayout(-1), QString(), Label::Left, Label::OneLine),
      m_apply(m_watch, &profile::askthroughmulesets,
              [](const QByteArray &frame) { mainport().setOutput(frame); }),
      m_batch(m_apply,
              {[this](int16_t number) {
                   MSComm &comm = mainport();
                   if (comm.PortOpen())
                       comm.setPortOpen(false);
                   // As an opening sets the control, with the batch's baud rate.
                   try {
                       comm.setRThreshold(1);
                       comm.setInputLen(1);
                       comm.setSettings(Baud.Text() + QStringLiteral("n,8,1"));
                       comm.setCommPort(number);
                       // Reset before the port opens, so that a reply cut short on the previous
                       // port cannot leave the parser in mid-frame for the first bytes of this
                       // one.
                       demo::instance().vars.replystate = protocol::WaitStart;
                       comm.setPortOpen(true);
                       return true;
                   } catch (const CommError &) {
                       // A CommError from any of the settings or from the opening itself becomes a
                       // plain false for the run.
                       return false;
                   }
               },
               [] { mainport().setPortOpen(false); },
               [](int16_t number) {
                   PortRegistry &registry = PortRegistry::instance();
                   // The by-id name is preferred, then the serial number; a port with neither, or
                   // with no device found, goes by its shown port name.
                   if (const auto device = registry.deviceOf(number)) {
                       if (!device->byIdName.isEmpty())
                           return device->byIdName;
                       if (!device->serialNumber.isEmpty())
                           return device->serialNumber;
                   }
                   return shownportname(registry.targetOf(number));
               },
               [](const QString &identity, int first) {
                   return msgbox::Ask(QStringLiteral("身份地址为 %1 的模块已经设置过（第 %2 "
                                                     "个）。再设置一次吗？")
                                          .arg(identity)
                                          .arg(first));
               }}) {
    Start.Click = [this] { Start_Click(); };
    Stop.Click = [this] { Stop_Click(); };
    m_watch.follow(mainport());
    // The connections last as long as the form, but Lines exists only from Form_Load on, hence the
    // isLoaded test in each handler.
    QObject::connect(&m_batch, &BatchRun::lineWritten, this, [this](const QString &line) {
        if (isLoaded())
            Lines->appendPlainText(line);
    });
    QObject::connect(&m_batch, &BatchRun::changed, this, [this] {
        if (isLoaded())
            showstate();
    });
    QObject::connect(&m_batch, &BatchRun::finished, this, [this](const QString &why) {
        if (isLoaded())
            Lines->appendPlainText(why);
    });
}

void batch::Form_Load() {
    QWidget *w = window();
    ProfileText.setCaption(profiletext(profile::instance().current()));
    Lines = new QPlainTextEdit(w);
    Lines->setReadOnly(true);

    auto *settings = new QFormLayout;
    settings->addRow(QStringLiteral("方案"), ProfileText.widget());
    settings->addRow(QStringLiteral("方式"), Mode.widget());
    settings->addRow(QStringLiteral("串口"), Ports.widget());
    settings->addRow(QStringLiteral("波特率"), Baud.widget());
    settings->addRow(QStringLiteral("CSV 文件"), CsvPath.widget());
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Start.widget());
    buttons->addWidget(Stop.widget());
    buttons->addWidget(Counter.widget(), 1);
    auto *layout = new QVBoxLayout(w);
    layout->addLayout(settings);
    layout->addLayout(buttons);
    layout->addWidget(Lines, 1);
    showstate();
}

// Closing the window ends the run; cancel stays untouched, so the closing is not refused here.
void batch::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    m_batch.stop();
}

void batch::Start_Click() {
    // One copy serves the caption, the check and the run, so the profile shown is the one written.
    const ModuleProfile chosen = profile::instance().current();
    ProfileText.setCaption(profiletext(chosen));
    if (chosen == ModuleProfile{}) {
        msgbox::MsgBox(QStringLiteral("请先在“参数方案”窗口中读取或打开一个方案。"));
        return;
    }
    QList<int16_t> ports;
    // "2, 3,,5" gives 2, 3 and 5. A part of blanks alone is not empty to split, so "2, ,3" fails
    // as an invalid number.
    for (const QString &part : Ports.Text().split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        // 32767 is the largest int16_t, so the cast below loses nothing.
        if (!ok || number < 1 || number > 32767) {
            msgbox::MsgBox(QStringLiteral("串口编号“%1”无效。").arg(part.trimmed()));
            return;
        }
        ports << static_cast<int16_t>(number);
    }
    // Reached with an empty field or commas alone; ports.first() below needs at least one entry.
    if (ports.isEmpty())
        return;
    Lines->clear();
    const bool plugged = Mode.ListIndex() == 1;
    // The plugged mode takes only the first port: "2,3" watches 2, though 3 must still be a valid
    // number. A result that is set carries the reason for not starting.
    const auto refused =
        plugged ? m_batch.startPlugged(chosen, ports.first(), CsvPath.Text(), m_watchfactory)
                : m_batch.startPorts(chosen, ports, CsvPath.Text());
    if (refused)
        msgbox::MsgBox(*refused);
    showstate();
}

void batch::Stop_Click() {
    m_batch.stop();
}

void batch::showstate() {
    Start.setEnabled(!m_batch.running());
    Stop.setEnabled(m_batch.running());
    Counter.setCaption(m_batch.counter());
}
