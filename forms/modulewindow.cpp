#include "forms/modulewindow.h"

#include "forms/demo/demo.h"

void ModuleWindow::Form_Load() {
    demo::instance().MSComm1.setInputMode(MSComm::comInputModeBinary);
}

void ModuleWindow::shownAfterHiddenLoad() {
    // The reply parser loaded the window hidden; showing it asks for binary input as a load would.
    demo::instance().MSComm1.setInputMode(MSComm::comInputModeBinary);
}

void ModuleWindow::Form_QueryUnload(int16_t &cancel) {
    (void)cancel;
    demo &main = demo::instance();
    main.MSComm1.setInputMode(main.vars.recvinputmode());
}
