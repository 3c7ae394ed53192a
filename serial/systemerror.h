#pragma once

#include <QString>

// A system error (an errno value) for the user: its meaning in Chinese, then the system's own
// text in brackets, as in "没有那个设备或地址（No such device or address）".
QString systemErrorText(int errnum);
