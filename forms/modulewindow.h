#pragma once

#include "toolkit/form.h"

#include <cstdint>

class MSComm;

// What the parameter window and the command window share: the reply parser reads raw bytes, so
// while either is open the serial control reads in binary input mode; closing it gives back the
// input mode of the main window's receive format. Both write to the port the user opened.
class ModuleWindow : public Form {
public:
    using Form::Form;

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;
    void shownAfterHiddenLoad() override;
    // The serial control, when its port is open; otherwise null, once the user has been told.
    static MSComm *writableport();
};
