#include "serial/systemports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

// The serial core's type of the UART in a slot; "0" is no UART. Read from sysfs, never by
// opening the device.
bool emptyUartSlot(const QString &portName) {
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(portName));
    // Without a readable type file the slot is not taken for empty, so the port stays in the list.
    if (!type.open(QIODevice::ReadOnly))
        return false;
    return type.readAll().trimmed() == "0";
}

// The USB interface ("1-1.2:1.0") in the device's sysfs path, if it hangs on USB.
QString usbPathOf(const QString &portName) {
    static const QRegularExpression interface(QStringLiteral("^[0-9]+-[0-9.]+:[0-9]+\\.[0-9]+$"));
    const QString real =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(portName)).canonicalFilePath();
    QString innermost;
    // In ".../1-1/1-1.2/1-1.2:1.0/ttyUSB0" the parts "1-1" and "1-1.2" have no colon and do not
    // match; "1-1.2:1.0" does. A missing device link gives an empty path and so an empty result.
    for (const QString &part : real.split(u'/'))
        if (interface.match(part).hasMatch())
            innermost = part;
    return innermost;
}

// The USB device's own attribute in sysfs (idVendor, serial, ...), above the tty's interface.
QString usbAttributeOf(const QString &portName, const QString &attribute) {
    QString dir =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(portName)).canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty() && dir != QLatin1String("/"); ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            QFile file(dir + u'/' + attribute);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                                  : QString();
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}

// Where Qt learns nothing from udev (no udevd runs: a container, a bare system), the USB ids
// and serial number are read from sysfs, so that the adapter is still known by them.
void fillFromSysfs(const QString &portName, SerialDevice &device) {
    bool ok = false;
    if (device.vendorId == 0 && device.productId == 0) {
        const uint16_t vendor =
            usbAttributeOf(portName, QStringLiteral("idVendor")).toUShort(&ok, 16);
        if (ok)
            device.vendorId = vendor;
        const uint16_t product =
            usbAttributeOf(portName, QStringLiteral("idProduct")).toUShort(&ok, 16);
        if (ok)
            device.productId = product;
    }
    if (device.serialNumber.isEmpty())
        device.serialNumber = usbAttributeOf(portName, QStringLiteral("serial"));
    if (device.description.isEmpty())
        device.description = usbAttributeOf(portName, QStringLiteral("product"));
    if (device.manufacturer.isEmpty())
        device.manufacturer = usbAttributeOf(portName, QStringLiteral("manufacturer"));
}

QString byIdNameOf(const QString &path) {
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // The links lead to device nodes, which QDir lists only with the System filter. If several
    // links lead to one device, the first in the listing wins.
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files))
        if (link.canonicalFilePath() == path)
            return link.fileName();
    return {};
}

} // namespace

QList<SerialDevice> systemSerialDevices() {
    static const QRegularExpression onBoard(QStringLiteral("^ttyS[0-3]$"));
    QList<SerialDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialDevice device;
        device.path = info.systemLocation();
        device.description = info.description();
        device.manufacturer = info.manufacturer();
        device.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            device.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            device.productId = info.productIdentifier();
        if (info.portName().startsWith(QLatin1String("ttyS")) && emptyUartSlot(info.portName()))
            continue;
        device.usbPath = usbPathOf(info.portName());
        if (!device.usbPath.isEmpty())
            fillFromSysfs(info.portName(), device);
        device.byIdName = byIdNameOf(device.path);
        device.onBoardUart = onBoard.match(info.portName()).hasMatch() && device.usbPath.isEmpty();
        devices << device;
    }
    return devices;
}
