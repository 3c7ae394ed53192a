#pragma once

#include "forms/modulewindow.h"
#include "toolkit/commandbutton.h"
#include "toolkit/entrybox.h"
#include "toolkit/label.h"
#include "toolkit/linebox.h"

#include <cstdint>

// The command window "命令操作": a hex command typed through the hex filter is sent as it
// stands; the reply area shows every reply the parser decodes.
class command : public ModuleWindow {
public:
    static command &instance();

    Label Label1;
    LineBox Text2;
    Label Label2;
    EntryBox Text1;
    CommandButton Command1;

    void Command1_Click();
    void Text1_KeyPress(int16_t &keycode);

private:
    command();
};
