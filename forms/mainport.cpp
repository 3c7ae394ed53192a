/*
 * Both functions ask the demo singleton anew at each call.
 */
#include "forms/mainport.h"

#include "forms/demo/demo.h"

Form &mainwindow() {
    return demo::instance();
}

MSComm &mainport() {
    return demo::instance().MSComm1;
}
