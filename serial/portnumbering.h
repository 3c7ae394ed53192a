#pragma once

#include "serial/serialdevice.h"

#include <QList>
#include <QSet>
#include <map>

// Gives port numbers to the serial devices that exist, as the other platform numbers its COM
// ports: an on-board UART /dev/ttySn keeps number n+1 (1 to 4); any other device keeps the number
// once given to what identifies it (SerialDevice::keys), so an adapter has the same number across
// replugs and restarts; a device seen for the first time takes the lowest number that is free,
// neither held by a device present, nor kept for one that is absent, nor in `taken` (numbers the
// user mapped). `kept` maps numbers to keys; new numbers are added to it.
std::map<int, SerialDevice> numberPorts(const QList<SerialDevice> &devices,
                                        std::map<int, QString> &kept, const QSet<int> &taken);
