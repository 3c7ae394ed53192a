#include "forms/modulewindow.h"

#include "forms/demo/demo.h"
#include "forms/mainport.h"
#include "forms/portnotopen.h"
#include "toolkit/msgbox.h"

void ModuleWindow::Form_Load() {
    mainport().setInputMode(MSComm::comInputModeBinary);
}

void ModuleWindow::shownAfterHiddenLoad() {
    // The reply parser loaded the window hidden; showing it asks for binary input as a load would.
    mainport().setInputMode(MSComm::comInputModeBinary);
}

MSComm *ModuleWindow::writableport() {
    MSComm &comm = mainport();
    if (comm.PortOpen())
        return &comm;
    msgbox::MsgBox(kPortNotOpen);
    return nullptr;
}

void ModuleWindow::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    demo &main = demo::instance();
    main.MSComm1.setInputMode(main.vars.recvinputmode());
}
