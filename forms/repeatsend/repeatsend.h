#pragma once

#include "forms/demo/logic/commandlistrun.h"
#include "forms/demo/logic/repeatsend.h"
#include "toolkit/combobox.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"
#include "toolkit/spinbox.h"

#include <QPointer>

class QCheckBox;
class QLayout;
class QListWidget;

// The window "定时发送": the send area's text sent again and again as 发送数据 sends it, every
// 间隔(ms), 次数 times or until stopped (停止, Esc in the main window, or closing this window).
// A turn that comes while the last send is still going out is skipped. The count shows here
// and on the main window's status line. Below, the command list (命令列表): stored sends, each
// sent when picked (发送所选) or all in order (依次发送), kept in a file (打开…, 保存…).
class repeatsend : public Form {
public:
    static repeatsend &instance();

    SpinBox Interval; // 间隔(ms)
    SpinBox Times;    // 次数, 0: until stopped
    CommandButton Start;
    CommandButton Stop;
    Label Note;

    void Start_Click();
    void Stop_Click();

    // 命令列表 (repeatsendlist.cpp).
    Label ListCaption;
    // The stored sends: a list, which the toolkit has not, made on loading.
    QPointer<QListWidget> List;
    LineBox ItemName;    // 名称
    LineBox ItemContent; // 内容
    // HEX: a check box, which the toolkit has not, made on loading.
    QPointer<QCheckBox> ItemHex;
    ComboBox ItemKind; // 数据 (DTR low), 命令 (DTR high)
    SpinBox ItemWait;  // 等待应答(ms)
    CommandButton Add;
    CommandButton Remove;
    CommandButton SendSelected;
    CommandButton RunAll;
    CommandButton OpenList;
    CommandButton SaveList;
    Label ListNote;

    void Add_Click();
    void Remove_Click();
    void SendSelected_Click();
    void RunAll_Click();
    void OpenList_Click();
    void SaveList_Click();
    void List_Click(int row);
    // The list, as it stands in the window.
    QList<StoredSend> storedsends() const { return m_list; }
    void setstoredsends(const QList<StoredSend> &list);
    bool openlist(const QString &path);
    bool savelist(const QString &path);

    RepeatSend &run() { return m_run; }
    CommandListRun &listrun() { return m_listrun; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    repeatsend();
    void showstate();
    static bool sendstored(const StoredSend &item);
    QLayout *makelist();
    void showlist();

    RepeatSend m_run;
    CommandListRun m_listrun;
    QList<StoredSend> m_list;
    QString m_ended; // why the last repeat ended, until the next starts
};
