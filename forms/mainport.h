#pragma once

class Form;
class MSComm;

// The main window, which owns the other windows, and its serial control, the one port every
// window works on: for the windows that need no more of the main window than these.
Form &mainwindow();
MSComm &mainport();
