#pragma once

#include "forms/demo/logic/batchrun.h"
#include "forms/demo/logic/profileapply.h"
#include "forms/demo/logic/replywatch.h"
#include "toolkit/form.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The window "批量设置": the profile of the window 参数方案 applied to module after module,
// on a list of ports in turn (串口 "2,3,4") or on one port as each module is plugged in (串口 "5"),
// each module a line of the CSV file and of the window, with the count 完成 N · 失败 M.
class batch : public Form {
public:
    static batch &instance();

    QPointer<QLabel> ProfileText; // the profile applied
    QPointer<QComboBox> Mode;     // 依次设置各串口, 插上即设置
    QPointer<QLineEdit> Ports;    // "2,3,4"
    QPointer<QComboBox> Baud;
    QPointer<QLineEdit> CsvPath;
    QPointer<QPushButton> Start;
    QPointer<QPushButton> Stop;
    QPointer<QLabel> Counter;
    QPointer<QPlainTextEdit> Lines;

    void Start_Click();
    void Stop_Click();

    BatchRun &run() { return m_batch; }
    ProfileApply &apply() { return m_apply; }
    // Where the hot-plug events come from (tests give their own).
    void setWatchFactory(HotplugWatch::Factory factory) { m_watchFactory = std::move(factory); }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    batch();
    void showstate();

    ReplyWatch m_watch;
    ProfileApply m_apply;
    BatchRun m_batch;
    HotplugWatch::Factory m_watchFactory = &HotplugWatch::system;
};
