/*
 * Looks up the ports' device nodes in the environment and detaches or reattaches their drivers
 * through sysfs. A Binding must be taken while the node exists, because its paths are resolved
 * through it; the same value then serves for both unbind and bind.
 */
#include "uartvm/guestports.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Writes `text` to a sysfs file, as `echo text > file` does.
bool writeSysfs(const QString &path, const QByteArray &text) {
    QFile file(path);
    // QFile buffers writes, so a refusal by the kernel may show only at the flush.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

} // namespace

QString deviceOf(const QString &port) {
    for (const QString &entry : qEnvironmentVariable("UART_VM_PORTS").split(QLatin1Char(' ')))
        if (entry.startsWith(port + QLatin1Char('=')))
            return entry.mid(port.size() + 1);
    return {};
}

Binding Binding::of(const QString &node) {
    const QString tty = QFileInfo(node).fileName();
    QString device =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(tty)).canonicalFilePath();
    // The link leads to the usb-serial port; the driver's device is its parent.
    if (tty.startsWith(QStringLiteral("ttyUSB")))
        device = QFileInfo(device + QStringLiteral("/..")).canonicalFilePath();
    return {QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath(),
            QFileInfo(device).fileName().toLatin1()};
}

bool Binding::unbind() const {
    return !driver.isEmpty() && writeSysfs(driver + QStringLiteral("/unbind"), device);
}

bool Binding::bind() const {
    return !driver.isEmpty() && writeSysfs(driver + QStringLiteral("/bind"), device);
}
