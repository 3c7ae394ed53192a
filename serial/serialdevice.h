#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// A serial device the system has, with what identifies it across replugs and restarts.
struct SerialDevice {
    QString path;        // "/dev/ttyUSB0"
    QString description; // the product, as the driver names it
    QString manufacturer;
    QString serialNumber;
    uint16_t vendorId = 0; // USB ids; 0 when the device has none
    uint16_t productId = 0;
    QString byIdName;         // its name under /dev/serial/by-id, if udev gave it one
    QString usbPath;          // the USB port and interface it hangs on, as "1-1.2:1.0"
    bool onBoardUart = false; // /dev/ttyS0 to /dev/ttyS3 with a UART behind it

    // What the device is known by, the most lasting first: its by-id name, its ids with its
    // serial number, its USB port, its path.
    QStringList keys() const;
    // One line for a person: description, manufacturer, ids, serial number, by-id name.
    QString summary() const;
};
