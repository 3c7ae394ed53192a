#pragma once

#include "forms/demo/logic/commandlistrun.h"
#include "forms/demo/logic/repeatsend.h"
#include "toolkit/form.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The window "定时发送": the send area's text sent again and again as 发送数据 sends it, every
// 间隔(ms), 次数 times or until stopped (停止, Esc in the main window, or closing this window).
// A turn that comes while the last send is still going out is skipped. The count shows here
// and on the main window's status line. Below, the command list (命令列表): stored sends, each
// sent when picked (发送所选) or all in order (依次发送), kept in a file (打开…, 保存…).
class repeatsend : public Form {
public:
    static repeatsend &instance();

    QPointer<QSpinBox> Interval; // 间隔(ms)
    QPointer<QSpinBox> Times;    // 次数, 0: until stopped
    QPointer<QPushButton> Start;
    QPointer<QPushButton> Stop;
    QPointer<QLabel> Note;

    void Start_Click();
    void Stop_Click();

    // 命令列表 (repeatsendlist.cpp).
    QPointer<QListWidget> List;
    QPointer<QLineEdit> ItemName;    // 名称
    QPointer<QLineEdit> ItemContent; // 内容
    QPointer<QCheckBox> ItemHex;     // HEX
    QPointer<QComboBox> ItemKind;    // 数据 (DTR low), 命令 (DTR high)
    QPointer<QSpinBox> ItemWait;     // 等待应答(ms)
    QPointer<QPushButton> Add;
    QPointer<QPushButton> Remove;
    QPointer<QPushButton> SendSelected;
    QPointer<QPushButton> RunAll;
    QPointer<QPushButton> OpenList;
    QPointer<QPushButton> SaveList;
    QPointer<QLabel> ListNote;

    void Add_Click();
    void Remove_Click();
    void SendSelected_Click();
    void RunAll_Click();
    void OpenList_Click();
    void SaveList_Click();
    // The list, as it stands in the window.
    QList<StoredSend> storedsends() const { return m_list; }
    void setstoredsends(const QList<StoredSend> &list);
    bool openlist(const QString &path);
    bool savelist(const QString &path);

    RepeatSend &run() { return m_run; }
    CommandListRun &listrun() { return m_listRun; }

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
    CommandListRun m_listRun;
    QList<StoredSend> m_list;
    QString m_ended; // why the last repeat ended, until the next starts
};
