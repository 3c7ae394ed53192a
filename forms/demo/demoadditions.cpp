// The main window's additions beyond its layout: the status line in the bottom margin, stopping
// a long send, the session log and the two areas' context menus. Their handlers are bound in
// demo.cpp, with the window's own.
#include "forms/demo/demo.h"
#include "forms/demo/logic/receivesave.h"
#include "serial/payloadwriter.h"
#include "toolkit/msgbox.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QShortcut>

namespace {

const QString kSaveUtf8 = QStringLiteral("UTF-8 文本 (*.txt)");
const QString kSave936 = QStringLiteral("GBK 文本，代码页 936 (*.txt)");

} // namespace

void demo::loadadditions() {
    statusLine.reset();
    statusLabel.setText(withlinktools(statusLine.text()));
    // Assistive technology names the receive area by its label.
    if (auto *label = qobject_cast<QLabel *>(Label1.widget()))
        label->setBuddy(Text1.widget());
}

SendProgress demo::endsend() {
    m_cutReport.expect(SendCutReport::Cut::Stop);
    const SendProgress ended = statusLine.stopSend();
    m_cutReport.expect(SendCutReport::Cut::PortClosed);
    // As at the end of a send: the module takes what follows as commands again.
    endPayload(MSComm1);
    if (m_stopShortcut)
        m_stopShortcut->setEnabled(false);
    return ended;
}

void demo::stopsend() {
    if (!statusLine.isSending())
        return;
    const SendProgress ended = endsend();
    msgbox::MsgBox(SendCutReport::stopped(ended));
}

void demo::closewithoutasking(const QString &why) {
    if (!isLoaded())
        return;
    sessionlog.note(why);
    if (statusLine.isSending())
        endsend();
    m_closeUnasked = true;
    Unload();
}

void demo::Form_QueryUnload(int16_t &cancel) {
    if (m_closeUnasked || !statusLine.isSending())
        return;
    const SendProgress &running = statusLine.progress();
    const bool close = msgbox::Ask(
        QStringLiteral("数据还在发送：已发出 %1 字节，还有 %2 字节未发出。关闭窗口将丢弃未发出的"
                       "数据。确定关闭吗？")
            .arg(running.sent())
            .arg(running.pending()));
    // The send may have ended while the question was up; what is left goes with the port.
    if (!close) {
        cancel = 1;
        return;
    }
    m_cutReport.expect(SendCutReport::Cut::WindowClosed);
}

void demo::clearreceive() {
    // As a cut leaves it: new text, the caret at its end.
    Text1.setText(QString());
    Text1.setSelStart(0);
}

void demo::savereceive() {
    QString filter = kSaveUtf8;
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("保存接收区"), QStringLiteral("接收数据.txt"),
        kSaveUtf8 + QStringLiteral(";;") + kSave936, &filter);
    if (path.isEmpty())
        return;
    const SaveEncoding encoding =
        filter == kSave936 ? SaveEncoding::CodePage936 : SaveEncoding::Utf8;
    if (const auto error = savetext(path, Text1.Text(), encoding))
        msgbox::MsgBox(*error);
}

void demo::togglelog() {
    if (sessionlog.active()) {
        sessionlog.stop();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("记录到文件"), QStringLiteral("radiodemo.log"),
        QStringLiteral("记录文件 (*.log *.txt);;所有文件 (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    if (const auto error = sessionlog.start(path))
        msgbox::MsgBox(*error);
}

void demo::Text1_ContextMenu(QMenu &menu) {
    // What the user acts on is what the area holds, not what it showed a moment ago.
    Text1.flushToWidget();
    QWidget *area = Text1.widget();
    QAction *copy = menu.addAction(QStringLiteral("复制(&C)"), area,
                                   [area] { QMetaObject::invokeMethod(area, "copy"); });
    copy->setEnabled(Text1.SelLength() > 0);
    menu.addAction(QStringLiteral("全选(&A)"), area,
                   [area] { QMetaObject::invokeMethod(area, "selectAll"); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("清空接收区"), this, [this] { clearreceive(); });
    menu.addAction(QStringLiteral("保存接收区…"), this, [this] { savereceive(); });
    menu.addSeparator();
    QAction *log = menu.addAction(QStringLiteral("记录到文件…"), this, [this] { togglelog(); });
    log->setCheckable(true);
    log->setChecked(sessionlog.active());
    QAction *capture =
        menu.addAction(QStringLiteral("保存原始数据…"), this, [this] { togglecapture(); });
    capture->setCheckable(true);
    capture->setChecked(rawcapture.active());
    menu.addSeparator();
    menu.addAction(QStringLiteral("链路测试…"), this, [this] { showlinktest(); })
        ->setShortcut(kLinkTestKey);
    menu.addAction(QStringLiteral("数据监视…"), this, [this] { showpacketview(); })
        ->setShortcut(kPacketViewKey);
}

void demo::Text2_ContextMenu(QMenu &menu) {
    // Its 粘贴 goes through the send area's key handler as typing would (the text box takes
    // every paste so), and so through the hex filter in hex form.
    menu.addSeparator();
    menu.addAction(QStringLiteral("发送文件…"), this, [this] { sendfile(); })
        ->setEnabled(!statusLine.isSending());
    if (statusLine.isSending())
        menu.addAction(QStringLiteral("停止发送"), this, [this] { stopsend(); });
}
