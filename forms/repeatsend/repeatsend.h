#pragma once

#include "forms/demo/logic/repeatsend.h"
#include "toolkit/form.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QSpinBox;

// The window "定时发送": the send area's text sent again and again as 发送数据 sends it, every
// 间隔(ms), 次数 times or until stopped (停止, Esc in the main window, or closing this window).
// A turn that comes while the last send is still going out is skipped. The count shows here
// and on the main window's status line.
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

    RepeatSend &run() { return m_run; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    repeatsend();
    void showstate();

    RepeatSend m_run;
    QString m_ended; // why the last repeat ended, until the next starts
};
