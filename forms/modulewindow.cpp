#include "forms/modulewindow.h"

#include "forms/demo/demo.h"
#include "forms/portnotopen.h"
#include "toolkit/msgbox.h"

void ModuleWindow::Form_Load() {
    demo::instance().MSComm1.setInputMode(MSComm::comInputModeBinary);
}

void ModuleWindow::shownAfterHiddenLoad() {
    // The reply parser loaded the window hidden; showing it asks for binary input as a load would.
    demo::instance().MSComm1.setInputMode(MSComm::comInputModeBinary);
}

MSComm *ModuleWindow::writableport() {
    MSComm &comm = demo::instance().MSComm1;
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
