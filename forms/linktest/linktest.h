#pragma once

#include "linktest/figuretexts.h"
#include "linktest/linkport.h"
#include "linktest/loadsweep.h"
#include "toolkit/combobox.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/linebox.h"
#include "toolkit/selectablelabel.h"
#include "toolkit/spinbox.h"

#include <QPointer>
#include <deque>

class SweepPlot;
class LossPlot;

// The window "链路测试 - COM2": settings, 开始/停止, the figures and their plot, a note (a stop
// waiting for the packets in flight, sending held back by the channel, why a test ended),
// 导出…. The test runs on the main window's open port and ends when the window closes or the
// port does, whatever ends it (a lost device, the port dialog, the main window closing).
class linktest : public Form {
public:
    static linktest &instance();

    SpinBox PacketBytes; // 包长
    SpinBox Interval;    // 间隔(ms)
    SpinBox Packets;     // 包数
    ComboBox Mode;       // 发送, 回送, 接收, 扫描: a drop-down list
    LineBox SweepSteps;  // 扫描步骤: "包长/间隔" each
    CommandButton Start;
    CommandButton Stop;
    CommandButton Export;
    CommandButton Report; // 报告…
    // 已发, 已收, 丢失, 重复, 乱序, 误码, 迟到, 在途, 丢包率, 时延, 吞吐量, 连续丢包, 去程, 回程.
    static constexpr int kFigureCount = figuretexts::kCount;
    std::deque<SelectableLabel> Figures;
    SelectableLabel Note;
    Grid SweepTable;
    // The plots, which the toolkit has no control for, while the window is loaded.
    QPointer<LossPlot> Plot;
    QPointer<SweepPlot> SweepGraph;
    QPointer<QWidget> SweepPane;         // the sweep's table and plot side by side
    static constexpr int kSweepMode = 3; // Mode's 扫描

    void Start_Click();
    void Stop_Click();
    void Export_Click();
    void Report_Click();
    void Mode_Click();
    // The export to `path`, as 导出… writes it; the reason when it cannot.
    std::optional<QString> exportcsv(const QString &path);
    // The report of the test shown (and of the sweep, where one ran) as a PDF at `path`; the
    // reason when it cannot.
    std::optional<QString> writereport(const QString &path);

    LinkRun &run() { return m_link.run(); }
    LoadSweep &sweep() { return m_sweep; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    linktest();
    void showfigures();
    void showrunning();
    void showtitle();
    void showsweep();
    void startsweep();

    QString m_exported; // the CSV file last written
    LinkPort m_link;
    LoadSweep m_sweep{m_link};
};
