#pragma once

#include "serial/serialdevice.h"

#include <QList>

// The serial devices of this machine, as QSerialPortInfo finds them, with their by-id names and
// USB ports. UART slots with no UART behind them (the driver reports its type as unknown) are
// left out.
QList<SerialDevice> systemSerialDevices();
