#pragma once

#include "forms/demo/logic/demostate.h"
#include "forms/demo/logic/filesend.h"
#include "forms/demo/logic/rawcapture.h"
#include "forms/demo/logic/sendcutreport.h"
#include "forms/demo/logic/statusline.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "toolkit/commandbutton.h"
#include "toolkit/entrybox.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/statuslabel.h"
#include "toolkit/timer.h"
#include "toolkit/togglebutton.h"

#include <QKeySequence>
#include <QPointer>
#include <functional>

class QMenu;
class QShortcut;

// The keys of the main window that open the link test and the packet view; no control of the
// window uses them.
inline const QKeySequence kLinkTestKey(Qt::Key_F7);
inline const QKeySequence kPacketViewKey(Qt::Key_F8);

// The main window "演示程序": receive area, send area, the two format toggles and the buttons
// that open the other windows. It owns the serial control and the timer of the reply parser.
class demo : public Form {
public:
    static demo &instance();

    bool opencomport(const QString &baund, const QString &port);

    Label Label1;
    LockedTextBox Text1;
    Label Label2;
    EntryBox Text2;
    Label Label3;
    ToggleButton Check1;
    Label Label4;
    ToggleButton Check2;
    CommandButton Command1;
    CommandButton Command4;
    CommandButton Command2;
    CommandButton Command3;
    Timer Timer2;
    MSComm MSComm1;

    DemoState vars;

    void Check1_Click();
    void Check2_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Text1_KeyPress(int16_t &keycode);
    void Text2_KeyPress(int16_t &keycode);
    void MSComm1_OnComm();
    void Timer2_Timer();

    // Beyond the window's layout: the status line in its bottom margin, stopping a send, the
    // session log and the two areas' context menus.
    StatusLabel statusLabel;
    StatusLine statusLine;
    SessionLog sessionlog;

    // Esc: stops a send under way and tells what went and what was dropped.
    void stopsend();
    // Closes the window as its close button does, without asking: a send under way stops as Esc
    // stops it, told in the session log only, after `why`.
    void closewithoutasking(const QString &why);
    void clearreceive();
    void savereceive();
    void togglelog();
    // The link tools: sending a file, keeping the raw received bytes, the link test and the
    // packet view, from the areas' menus and the keys kLinkTestKey and kPacketViewKey.
    FileSend filesend;
    RawCapture rawcapture;
    void sendfile();
    // The send area's bytes, as 发送数据 makes them, to go out behind the file being sent.
    bool sendafterfile(const QString &text, QString *stagingFailure);
    void togglecapture();
    void showlinktest();
    void showpacketview();
    // The receive area's menu: 复制, 全选, 清空接收区, 保存接收区…, 记录到文件….
    void Text1_ContextMenu(QMenu &menu);
    // The send area's: the standard edit entries and 停止发送 while a send runs.
    void Text2_ContextMenu(QMenu &menu);

protected:
    void Form_Load() override;
    // Asks before a close would drop a send under way.
    void Form_QueryUnload(int16_t &cancel) override;

private:
    demo();
    void MSComm1_PortLost(const QString &reason);
    void bindcontrols();
    void bindadditions();
    void bindwidgets();
    QString withlinktools(const QString &statusText) const;
    void loadadditions();
    void reportdropped();

    // Dropped receive bytes are told once a run, in a box after the one that is up.
    quint64 m_droppedTold = 0;
    bool m_dropReportDue = false;

    bool m_stagingFailureShown = false;
    // What ends a send early, for its line in the log and what the user is told.
    SendCutReport m_cutReport;
    // Stops the send that runs as Esc does, without the box; returns how it ended.
    SendProgress endsend();
    bool m_closeUnasked = false;
    QPointer<QShortcut> m_stopShortcut;
};
