/*
 * Builds a device's identifying keys and its readable summary, leaving out details that are empty.
 * The keys are stored and compared as whole strings, so changing their format would make known
 * devices look new.
 */
#include "serial/serialdevice.h"

QStringList SerialDevice::keys() const {
    QStringList keys;
    if (!byIdName.isEmpty())
        keys << QStringLiteral("by-id:") + byIdName;
    // Ids are padded to four hex digits, so 0x403 becomes "0403".
    if (!serialNumber.isEmpty() && (vendorId != 0 || productId != 0))
        keys << QStringLiteral("serial:%1:%2:%3")
                    .arg(vendorId, 4, 16, QLatin1Char('0'))
                    .arg(productId, 4, 16, QLatin1Char('0'))
                    .arg(serialNumber);
    if (!usbPath.isEmpty())
        keys << QStringLiteral("usb:") + usbPath;
    // Added unconditionally, so the list is never empty and numberPorts can take its first key.
    keys << QStringLiteral("path:") + path;
    return keys;
}

QString SerialDevice::summary() const {
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    if (!manufacturer.isEmpty())
        parts << QStringLiteral("厂商 %1").arg(manufacturer);
    if (vendorId != 0 || productId != 0)
        parts << QStringLiteral("USB %1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'));
    if (!serialNumber.isEmpty())
        parts << QStringLiteral("序列号 %1").arg(serialNumber);
    if (!byIdName.isEmpty())
        parts << QStringLiteral("by-id %1").arg(byIdName);
    // Only a fallback when nothing else describes the port.
    if (onBoardUart && parts.isEmpty())
        parts << QStringLiteral("主板串口");
    return parts.join(QStringLiteral("，"));
}
