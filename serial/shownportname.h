#pragma once

#include <QString>

// A port's target ("/dev/ttyUSB0", "sim:lab1@host:1883?user=ana&password=x") as the tool shows
// it to a person, in the status line, the session log, the port list and messages: the value of
// a password= option reads "***", whatever it is, so that no screen, log or terminal holds it.
QString shownportname(const QString &target);
