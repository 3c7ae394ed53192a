#include "forms/demo/demo.h"

#include "forms/command/command.h"
#include "forms/comport/comport.h"
#include "forms/demo/handicons.h"
#include "forms/demo/logic/datasender.h"
#include "forms/demo/logic/receivedispatcher.h"
#include "forms/demo/logic/replyparser.h"
#include "forms/mulesets/mulesets.h"
#include "forms/portnotopen.h"
#include "hex/hexkeyfilter.h"
#include "protocol/protocol.h"
#include "serial/opencomport.h"
#include "serial/portregistry.h"
#include "toolkit/contextmenu.h"
#include "toolkit/msgbox.h"

#include <QMenu>
#include <QShortcut>

namespace {

// The reply parser's outputs in the module windows (their fields and the command window's reply
// area), which load hidden on a write.
class ReplyWindows : public ReplyOutputs {
public:
    explicit ReplyWindows(Timer &flush) : m_flush(flush) {}
    TextControl &field(int number) override {
        mulesets &w = mulesets::instance();
        switch (number) {
        case 1:
            return w.Text1;
        case 2:
            return w.Text2;
        case 3:
            return w.Text3;
        default:
            return w.Text4;
        }
    }
    TextControl &replyArea() override { return command::instance().Text2; }
    void statusMessage(const QString &text) override { msgbox::MsgBox(text, msgbox::Exclamation); }
    void setFlushTimer(bool enabled) override { m_flush.setEnabled(enabled); }

private:
    Timer &m_flush;
};

} // namespace

demo &demo::instance() {
    static demo *form = Form::adopt(new demo);
    return *form;
}

demo::demo()
    : Form(QStringLiteral("演示程序"), 10065, 6720),
      Label1(*this, {360, 240, 3735, 375, 5, 12}, QStringLiteral("接收数据显示区"), Label::Centre),
      Text1(*this, {390, 840, 3585, 3855, 0, 10.5}),
      Label2(*this, {6000, 240, 3735, 375, 6, 12}, QStringLiteral("发送数据显示区"), Label::Centre),
      Text2(*this, {6000, 840, 3585, 3855, 1, 10.5}, EntryBox::VerticalScrollBar),
      Label3(*this, {4320, 960, 1455, 255, 10, {}}, QStringLiteral("发送数据格式切换"),
             Label::Centre),
      Check1(*this, {4290, 1320, 1455, 735, 7, 10.5}, QStringLiteral("字符格式(&H)"),
             handicons::pointingRight()),
      Label4(*this, {4320, 2880, 1455, 255, 11, {}}, QStringLiteral("接收数据格式切换"),
             Label::Centre),
      Check2(*this, {4290, 3240, 1455, 735, 8, 10.5}, QStringLiteral("字符格式(&S)"),
             handicons::pointingLeft()),
      Command1(*this, {1080, 5160, 1815, 855, 2, 10.5}, QStringLiteral("串口配置(&P)")),
      Command4(*this, {3165, 5160, 1815, 855, 9, 10.5}, QStringLiteral("读取参数(&R)")),
      Command2(*this, {5235, 5160, 1815, 855, 3, 10.5}, QStringLiteral("命令操作(&C)")),
      Command3(*this, {7320, 5160, 1815, 855, 4, 10.5}, QStringLiteral("发送数据(&T)")),
      Timer2(protocol::kFlushMs), MSComm1(PortRegistry::instance()),
      statusLabel(*this, {390, 6240, 9195, 330, -1, 9}), statusLine(MSComm1),
      portreturn(MSComm1, PortRegistry::instance()), filesend(MSComm1, statusLine),
      rawcapture(MSComm1) {
    bindcontrols();
    bindadditions();
}

// Every handler of the window is bound here, once, as the window is made: its controls' and
// its port's in bindcontrols, its additions' in bindadditions, and what needs the window's
// widgets in bindwidgets, as they are made on each load.
void demo::bindcontrols() {
    Check1.Click = [this] { Check1_Click(); };
    Check2.Click = [this] { Check2_Click(); };
    Command1.Click = [this] { Command1_Click(); };
    Command2.Click = [this] { Command2_Click(); };
    Command3.Click = [this] { Command3_Click(); };
    Command4.Click = [this] { Command4_Click(); };
    Text1.KeyPress = [this](int16_t &key) { Text1_KeyPress(key); };
    Text1.Redrawn = [this] { statusLine.catchUp(); };
    Text2.KeyPress = [this](int16_t &key) { Text2_KeyPress(key); };
    Text2.ContextMenu = [this](QMenu &menu) { Text2_ContextMenu(menu); };
    // The menu shows only the keys that work: in hex form the filter takes the command keys.
    Text2.KeyPassed = [this](int16_t key) { return vars.sendmode != 1 || hexkeyfilterpasses(key); };
    Timer2.TimerEvent = [this] { Timer2_Timer(); };
    sessionlog.follow(MSComm1);
    QObject::connect(&MSComm1, &MSComm::OnComm, this, [this] { MSComm1_OnComm(); });
    // The box about a lost device comes once every handler of the loss has run, whatever the
    // order they were bound in: the session log has noted it, and the status line has told the
    // send it cut, which the box tells too.
    QObject::connect(
        &MSComm1, &MSComm::portLost, this,
        [this](const QString &reason) { MSComm1_PortLost(reason); }, Qt::QueuedConnection);
    QObject::connect(&MSComm1, &MSComm::bytesDropped, this, [this] {
        if (m_dropReportDue)
            return;
        m_dropReportDue = true;
        msgbox::afterOpenBoxes([this] { reportdropped(); });
    });
    QObject::connect(&MSComm1, &MSComm::portNotice, this, [](const QString &text) {
        msgbox::afterOpenBoxes([text] { msgbox::MsgBox(text, msgbox::Exclamation); });
    });
    // Closing the main window ends the tool; the port closes with its control.
    QObject::connect(this, &Form::unloaded, this, [this] {
        Timer2.setEnabled(false);
        MSComm1.setPortOpen(false);
        m_cutReport.expect(SendCutReport::Cut::PortClosed);
        m_closeUnasked = false;
    });
    QObject::connect(this, &Form::loaded, this, [this] {
        vars = DemoState{};
        m_stagingFailureShown = false;
        MSComm1.reset();
        Timer2.setEnabled(false);
        Timer2.setInterval(protocol::kFlushMs);
        loadadditions();
        bindwidgets();
    });
}

void demo::bindadditions() {
    QObject::connect(&statusLine, &StatusLine::textChanged, this, [this](const QString &text) {
        statusLabel.setText(withlinktools(text));
        if (m_stopShortcut)
            m_stopShortcut->setEnabled(stopkeyworks());
    });
    QObject::connect(&statusLine, &StatusLine::sendCut, this, [this](const SendProgress &ended) {
        sessionlog.note(m_cutReport.cut(ended));
    });
    // A send cut by closing the port (the port dialog does) is told once it has closed. The
    // status line ends the send first, here: a send with nothing left at the device but the
    // rest of a file to come is cut only then, and the port's own signal reaches the status
    // line and this handler in the order they were bound.
    QObject::connect(&MSComm1, &MSComm::portClosed, this, [this] {
        statusLine.portEnded();
        const QString text = m_cutReport.takeReport();
        if (!text.isEmpty())
            msgbox::MsgBox(text);
    });
    QObject::connect(&sessionlog, &SessionLog::failed, this,
                     [](const QString &message) { msgbox::MsgBox(message); });
    QObject::connect(&filesend, &FileSend::failed, this,
                     [](const QString &message) { msgbox::MsgBox(message); });
    QObject::connect(&rawcapture, &RawCapture::failed, this,
                     [](const QString &message) { msgbox::MsgBox(message); });
    QObject::connect(&rawcapture, &RawCapture::activeChanged, this, [this] {
        if (isLoaded())
            statusLabel.setText(withlinktools(statusLine.text()));
    });
    // The tool's end ends the capture, so that its last bytes reach the file.
    QObject::connect(this, &Form::unloaded, this, [this] { rawcapture.stop(); });
    bindportreturn();
}

void demo::bindwidgets() {
    // Esc stops a send or a repeat while one runs, and is left alone otherwise.
    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window());
    m_stopShortcut->setContext(Qt::WindowShortcut);
    m_stopShortcut->setEnabled(stopkeyworks());
    QObject::connect(m_stopShortcut, &QShortcut::activated, this, [this] { stopsend(); });
    contextmenu::install(Text1.widget(), false, [this](QMenu &menu) { Text1_ContextMenu(menu); });
    contextmenu::install(statusLabel.widget(), false,
                         [this](QMenu &menu) { StatusLabel_ContextMenu(menu); });
    const auto bind = [this](const QKeySequence &key, void (demo::*open)()) {
        auto *shortcut = new QShortcut(key, window());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, open] { (this->*open)(); });
    };
    bind(kLinkTestKey, &demo::showlinktest);
    bind(kPacketViewKey, &demo::showpacketview);
}

void demo::Form_Load() {
    // replystate is 0: the loaded signal has just started the window's variables afresh.
    Command2.setEnabled(false);
    Command3.setEnabled(false);
    Command4.setEnabled(false);
}

bool demo::opencomport(const QString &baund, const QString &port) {
    // Loading resets the control; it must come before the port opens, not after.
    Load();
    m_droppedTold = 0; // the control counts afresh from the opening
    // A reply cut off by the last closing is over: the parser waits for a new frame, reading
    // one byte at a time as the opening sets it.
    vars.replystate = protocol::WaitStart;
    Timer2.setEnabled(false);
    const bool opened = ::opencomport(
        MSComm1, baund, port, vars.recvinputmode(),
        [this, &baund, &port](const QString &text) {
            // A refused opening is logged with what the user asked for, before the box.
            if (!MSComm1.PortOpen())
                sessionlog.note(QStringLiteral("串口打开失败 波特率“%1” 串口编号“%2”：%3")
                                    .arg(baund, port, text));
            msgbox::MsgBox(text);
        },
        [this](bool enabled) {
            Command2.setEnabled(enabled);
            Command3.setEnabled(enabled);
            Command4.setEnabled(enabled);
        });
    return opened;
}

void demo::Check1_Click() {
    switch (Check1.Value()) {
    case 0:
        Check1.setCaption(QStringLiteral("字符格式"));
        vars.sendmode = 0;
        break;
    case 1:
        Check1.setCaption(QStringLiteral("HEX格式"));
        vars.sendmode = 1;
        break;
    default:
        break;
    }
}

void demo::Check2_Click() {
    switch (Check2.Value()) {
    case 0:
        Check2.setCaption(QStringLiteral("字符格式"));
        MSComm1.setInputMode(MSComm::comInputModeText);
        vars.recvmode = true;
        endcharacters(MSComm1, vars, Text1);
        break;
    case 1:
        Check2.setCaption(QStringLiteral("HEX格式"));
        MSComm1.setInputMode(MSComm::comInputModeBinary);
        vars.recvmode = false;
        endcharacters(MSComm1, vars, Text1);
        break;
    default:
        break;
    }
}

void demo::Command1_Click() {
    comport::instance().Show(Form::Modal);
}
void demo::Command2_Click() {
    command::instance().Show(Form::Modal);
}
void demo::Command4_Click() {
    mulesets::instance().Show(Form::Modal);
}

void demo::Command3_Click() {
    QString stagingFailure;
    // During a file send the bytes join it behind the file's: written now they would land
    // inside the file.
    const bool sent = filesend.running()
                          ? sendafterfile(Text2.Text(), &stagingFailure)
                          : senddata(MSComm1, vars, Text2.Text(), kStagingFile, &stagingFailure);
    if (!sent) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    // A staging file that keeps failing is reported once, until a send in character form stages
    // its bytes again.
    if (vars.sendmode != 0)
        return;
    if (stagingFailure.isEmpty())
        m_stagingFailureShown = false;
    else if (!m_stagingFailureShown) {
        m_stagingFailureShown = true;
        msgbox::MsgBox(stagingFailure);
    }
}

void demo::Text1_KeyPress(int16_t &keycode) {
    // The receive area changes only by the tool's own appends; selecting all (Ctrl+A) and
    // copying (Ctrl+C) change nothing and stay.
    if (keycode != 1 && keycode != 3)
        keycode = 0;
}

void demo::Text2_KeyPress(int16_t &keycode) {
    if (vars.sendmode == 1)
        hexkeyfilter(keycode, Text2);
}

// The dispatcher and the flush say what they took; the status line counts it.
void demo::MSComm1_OnComm() {
    ReplyWindows outputs(Timer2);
    statusLine.addTaken(
        dispatchreceive(MSComm1, vars, Text1, [&] { replystep(MSComm1, vars, outputs); }));
}

void demo::Timer2_Timer() {
    ReplyWindows outputs(Timer2);
    statusLine.addTaken(replyflush(MSComm1, vars, outputs));
}

void demo::MSComm1_PortLost(const QString &reason) {
    // A send the loss cut is told in the same box.
    const QString report = m_cutReport.takeReport();
    msgbox::MsgBox(report.isEmpty() ? reason : reason + u'\n' + report);
}

void demo::reportdropped() {
    m_dropReportDue = false;
    const quint64 dropped = MSComm1.droppedBytes() - m_droppedTold;
    m_droppedTold = MSComm1.droppedBytes();
    if (dropped == 0)
        return;
    msgbox::MsgBox(QStringLiteral("接收缓冲区已满（%1 MB），其后收到的 %2 个字节已丢弃。")
                       .arg(ReceiveBuffer::kCapacity >> 20)
                       .arg(dropped));
}
