#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Tells when the system gains a serial device, as the kernel's hot-plug events say: an adapter
// plugged in, a driver bound to its device again.
class HotplugWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    using Factory = std::function<std::unique_ptr<HotplugWatch>()>;

    // The system's own events, through a udev monitor (udevwatch_linux.cpp).
    static std::unique_ptr<HotplugWatch> system();

    // Whether events come at all: false where no monitor could be had (no netlink socket in a
    // sandbox, udev's library failing).
    virtual bool hears() const { return true; }

signals:
    // A tty device appeared; `node` is its device file ("/dev/ttyUSB0"), empty when the event
    // did not name one.
    void deviceAdded(const QString &node);
};
