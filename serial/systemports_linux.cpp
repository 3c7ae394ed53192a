/*
 * Lists the machine's serial ports by joining what QSerialPortInfo reports with what sysfs and
 * /dev/serial/by-id say about the same port. The helpers look a port up by its name or device path
 * and give a harmless default when the entry is missing, so one incomplete port does not stop the
 * list.
 */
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
        device.byIdName = byIdNameOf(device.path);
        // The name alone does not decide: ttyS0 to ttyS3 count as on board only if sysfs shows no
        // USB interface.
        device.onBoardUart = onBoard.match(info.portName()).hasMatch() && device.usbPath.isEmpty();
        devices << device;
    }
    return devices;
}
