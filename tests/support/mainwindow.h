#pragma once

#include "forms/demo/demo.h"
#include "support/testports.h"

// The main window shown as the tool starts it: no other window loaded, no port known.
inline demo &startedMainWindow() {
    resetTool();
    demo &d = demo::instance();
    d.Show();
    return d;
}
