#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class MSComm;

// Prepares the serial control for the module link and opens the port: receive events for every
// byte, one byte a read, the input mode the receive format needs, `baund` followed by "n,8,1",
// the port number from `port`. Tells the user the outcome, then enables or disables the port
// buttons. Returns whether the port opened; a failing step leaves the later ones unwritten.
bool opencomport(MSComm &comm, const QString &baund, const QString &port, int32_t inputMode,
                 const std::function<void(const QString &)> &tell,
                 const std::function<void(bool)> &setPortButtons);
