#pragma once

#include "forms/modulewindow.h"
#include "toolkit/commandbutton.h"
#include "toolkit/linebox.h"

#include <QByteArray>
#include <cstdint>

// The parameter window "数传模块参数": four query buttons, each with the field its reply fills.
class mulesets : public ModuleWindow {
public:
    static mulesets &instance();

    CommandButton Command1;
    CommandButton Command2;
    CommandButton Command3;
    CommandButton Command4;
    LineBox Text1;
    LineBox Text2;
    LineBox Text3;
    LineBox Text4;

    QByteArray cmdbuf;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

private:
    mulesets();
    void sendquery(uint8_t code);
};
