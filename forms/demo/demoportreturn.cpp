// The status line's menu: the choice to reopen a port whose device comes back (with the status
// line's word on it and the session log's line when it came back), the module profiles and
// the batch.
#include "forms/batch/batch.h"
#include "forms/demo/demo.h"
#include "forms/profile/profile.h"
#include "protocol/protocol.h"

#include <QAction>
#include <QMenu>

void demo::bindportreturn() {
    QObject::connect(&portreturn, &PortReturn::stateChanged, this, [this] { showstatus(); });
    QObject::connect(&portreturn, &PortReturn::returned, this, [this](const QString &note) {
        // A reply the loss cut off is over, as after an opening by hand.
        vars.replystate = protocol::WaitStart;
        Timer2.setEnabled(false);
        sessionlog.note(note);
    });
    // The choices last as long as the window: closing it ends the tool.
    QObject::connect(this, &Form::unloaded, this, [this] { portreturn.reset(); });
}

void demo::showstatus() {
    if (isLoaded())
        statusLabel.setText(withlinktools(statusLine.text()));
}

void demo::StatusLabel_ContextMenu(QMenu &menu) {
    const int16_t port = portreturn.lastPort();
    QAction *reopen =
        menu.addAction(port > 0 ? QStringLiteral("设备回来时重新打开 COM%1").arg(port)
                                : QStringLiteral("设备回来时重新打开（先打开串口）"),
                       this, [this, port](bool checked) { portreturn.setReopens(port, checked); });
    reopen->setCheckable(true);
    reopen->setChecked(port > 0 && portreturn.reopens(port));
    reopen->setEnabled(port > 0);
    menu.addSeparator();
    menu.addAction(QStringLiteral("参数方案…"), this, [this] { showprofile(); });
    menu.addAction(QStringLiteral("批量设置…"), this, [this] { showbatch(); });
}

void demo::showbatch() {
    batch &window = batch::instance();
    window.Show();
    window.window()->raise();
    window.window()->activateWindow();
}

void demo::showprofile() {
    profile &window = profile::instance();
    window.Show();
    window.window()->raise();
    window.window()->activateWindow();
}
