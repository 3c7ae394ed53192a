#pragma once

#include "forms/demo/logic/batchrun.h"
#include "forms/demo/logic/profileapply.h"
#include "forms/demo/logic/replywatch.h"
#include "toolkit/combobox.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"

#include <QPointer>

class QPlainTextEdit;

// The window "批量设置": the profile of the window 参数方案 applied to module after module,
// on a list of ports in turn (串口 "2,3,4") or on one port as each module is plugged in (串口 "5"),
// each module a line of the CSV file and of the window, with the count 完成 N · 失败 M.
class batch : public Form {
public:
    static batch &instance();

    Label ProfileText; // the profile applied
    ComboBox Mode;     // 依次设置各串口, 插上即设置
    LineBox Ports;     // "2,3,4"
    ComboBox Baud;
    LineBox CsvPath;
    CommandButton Start;
    CommandButton Stop;
    Label Counter;
    // The lines so far, kept as plain text the user may select: made on loading.
    QPointer<QPlainTextEdit> Lines;

    void Start_Click();
    void Stop_Click();

    BatchRun &run() { return m_batch; }
    ProfileApply &apply() { return m_apply; }
    // Where the hot-plug events come from (tests give their own).
    void setwatchfactory(HotplugWatch::Factory factory) { m_watchfactory = std::move(factory); }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    batch();
    void showstate();

    ReplyWatch m_watch;
    ProfileApply m_apply;
    BatchRun m_batch;
    HotplugWatch::Factory m_watchfactory = &HotplugWatch::system;
};
