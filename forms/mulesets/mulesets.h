#pragma once

#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/textbox.h"

#include <QByteArray>
#include <cstdint>

// The parameter window "数传模块参数": four query buttons, each with the field its reply fills.
class mulesets : public Form {
public:
    static mulesets &instance();

    CommandButton Command1;
    CommandButton Command2;
    CommandButton Command3;
    CommandButton Command4;
    TextBox Text1;
    TextBox Text2;
    TextBox Text3;
    TextBox Text4;

    QByteArray cmdbuf;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;
    void shownAfterHiddenLoad() override;

private:
    mulesets();
    void sendquery(uint8_t code);
};
