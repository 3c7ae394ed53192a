// The main window's link tools: "发送文件…" in the send area's menu, "保存原始数据…",
// "链路测试…" and "数据监视…" in the receive area's, and the keys of the last two (bound in
// demo.cpp, with the window's own handlers).
#include "forms/demo/demo.h"
#include "forms/demo/logic/datasender.h"
#include "forms/linktest/linktest.h"
#include "forms/packetview/packetview.h"
#include "forms/portnotopen.h"
#include "hex/parsehex.h"
#include "text/codepage.h"
#include "toolkit/msgbox.h"

#include <QFileDialog>

// Adds the mark to a copy handed back to the caller, and statusLine keeps its plain text, so
// repeated calls do not pile marks up.
QString demo::withlinktools(const QString &statusText) const {
    if (!rawcapture.active())
        return statusText;
    return statusText + QStringLiteral(" · 保存原始数据中");
}

// The port is checked before the file dialog, to spare the user a useless choice; filesend.start()
// checks it again, since it may close while the dialog is up.
void demo::sendfile() {
    if (!MSComm1.PortOpen()) {
        msgbox::MsgBox(kPortNotOpen);
        return;
    }
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("发送文件"));
    if (path.isEmpty())
        return;
    if (const auto failure = filesend.start(path))
        msgbox::MsgBox(*failure);
}

// The result is that of FileSend::append(): false when no file send is running, and then nothing
// was queued. The conversion comes first either way, so hexbuf or vars.rxbuf is overwritten, and
// the staging step done, even when false is returned.
bool demo::sendafterfile(const QString &text, QString *stagingFailure) {
    if (vars.sendmode != 0) {
        parsehex(text);
        return filesend.append(hexbuf);
    }
    vars.rxbuf = stagebytes(codepage::toAnsi(text), kStagingFile, stagingFailure);
    return filesend.append(vars.rxbuf);
}

// One menu entry both starts and ends the capture: while one is active no dialog appears, and
// stop() writes out what still waits.
void demo::togglecapture() {
    if (rawcapture.active()) {
        rawcapture.stop();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("保存原始数据"), QStringLiteral("原始数据.bin"),
        QStringLiteral("二进制文件 (*.bin);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    if (const auto failure = rawcapture.start(path))
        msgbox::MsgBox(*failure);
}

void demo::showlinktest() {
    linktest::instance().Show();
    linktest::instance().window()->raise();
    linktest::instance().window()->activateWindow();
}

void demo::showpacketview() {
    packetview::instance().Show();
    packetview::instance().window()->raise();
    packetview::instance().window()->activateWindow();
}
