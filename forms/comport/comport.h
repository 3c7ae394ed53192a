#pragma once

#include "toolkit/combobox.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"

class PortRegistry;

// The port settings dialog "串口配置": baud rate and port number. Showing it closes the port;
// "确定" opens the chosen port through the main window, "取消" leaves it closed.
class comport : public Form {
public:
    static comport &instance();

    Label Label1;
    ComboBox Combo1;
    Label Label2;
    ComboBox Combo2;
    CommandButton Command1;
    CommandButton Command2;

    void Command1_Click();
    void Command2_Click();
    // The port box's tooltip: each number with its device and description.
    static QString portnumbertip(PortRegistry &registry);

protected:
    void Form_Load() override;

private:
    comport();
};
