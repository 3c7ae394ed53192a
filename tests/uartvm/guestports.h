#pragma once

#include <QByteArray>
#include <QString>

// The guest's ports under test, as guest-job finds them: UART_VM_PORTS names the devices
// ("isa=/dev/ttyS1 pci=... usb=...").
QString deviceOf(const QString &port);

// The device a tty node sits on, and its driver's folder: unbinding it there removes the node,
// as unplugging an adapter does. For a USB adapter that is its interface on the USB bus.
struct Binding {
    QString driver;
    QByteArray device;

    static Binding of(const QString &node);
    bool unbind() const;
    bool bind() const;
};
