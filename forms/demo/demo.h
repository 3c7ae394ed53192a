#pragma once

#include "forms/demo/demostate.h"
#include "serial/mscomm.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/lockedtextbox.h"
#include "toolkit/textbox.h"
#include "toolkit/timer.h"
#include "toolkit/togglebutton.h"

// The main window "演示程序": receive area, send area, the two format toggles and the buttons
// that open the other windows. It owns the serial control and the timer of the reply parser.
class demo : public Form {
public:
    static demo &instance();

    bool opencomport(const QString &baund, const QString &port);

    Label Label1;
    LockedTextBox Text1;
    Label Label2;
    TextBox Text2;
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
    void Text1_KeyPress(int16_t &KeyAscii);
    void Text2_KeyPress(int16_t &KeyAscii);
    void MSComm1_OnComm();
    void Timer2_Timer();

protected:
    void Form_Load() override;

private:
    demo();
    void MSComm1_PortLost(const QString &reason);
    void reportdropped();

    // Dropped receive bytes are told once a run, in a box after the one that is up.
    quint64 m_droppedTold = 0;
    bool m_dropReportDue = false;

    bool m_stagingFailureShown = false;
};
