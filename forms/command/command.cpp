#include "forms/command/command.h"

#include "forms/mainport.h"
#include "hex/hexkeyfilter.h"
#include "hex/parsehex.h"
#include "serial/mscomm.h"

command &command::instance() {
    static command *form = Form::adopt(new command);
    return *form;
}

command::command()
    : ModuleWindow(QStringLiteral("命令操作"), 6675, 4335),
      Label1(*this, {150, 180, 2865, 285, 3, 10.5}, QStringLiteral("命令接收区"), Label::Centre),
      Text2(*this, {150, 510, 2925, 2715, 2, 10.5}),
      Label2(*this, {3630, 180, 2865, 285, 4, 10.5}, QStringLiteral("命令发送区"), Label::Centre),
      Text1(*this, {3570, 510, 2925, 2715, 0, 10.5}),
      Command1(*this, {2340, 3570, 1815, 495, 1, 10.5}, QStringLiteral("发送命令")) {
    setOwner(&mainwindow());
    Command1.Click = [this] { Command1_Click(); };
    Text1.KeyPress = [this](int16_t &key) { Text1_KeyPress(key); };
    Text1.KeyPassed = hexkeyfilterpasses; // for its menu, which shows only the keys that work
    Command1.setDefault(true);
}

void command::Text1_KeyPress(int16_t &keycode) {
    hexkeyfilter(keycode, Text1);
}

void command::Command1_Click() {
    MSComm *comm = writableport();
    if (!comm)
        return;
    // senddata() parses into the same hexbuf, so it is filled right before use. If it is empty,
    // nothing is written.
    parsehex(Text1.Text());
    if (!hexbuf.isEmpty())
        comm->setOutput(hexbuf);
}
