/*
 * Runs a serial device through QSerialPort with its own byte queue in front of Qt's buffer.
 * write() appends to m_unsent, handOver() passes on what fits, and each bytesWritten signal calls
 * it again for the rest. A DTR change made during writing is parked in m_dtrAfterWrites and
 * applied once writing() turns false. A failed open comes back as a CommError value, while the
 * loss of an open device closes it and emits lost. open() and close() both empty the queue and
 * forget the parked change, so neither reaches the next session.
 */
#include "serial/deviceport.h"

#include <QFileInfo>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

// What Qt's write buffer holds at most: the rest waits in the port where it can be dropped.
constexpr qint64 kHandOverBytes = 4096;

// Only lower-case letters match: 'n', and equally 'E', gives no parity.
QSerialPort::Parity parityOf(char letter) {
    switch (letter) {
    case 'e':
        return QSerialPort::EvenParity;
    case 'o':
        return QSerialPort::OddParity;
    case 'm':
        return QSerialPort::MarkParity;
    case 's':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

// Comparing doubles exactly works here because 1.5 and 2 have exact binary forms; any other value
// means one stop bit.
QSerialPort::StopBits stopBitsOf(double stop) {
    if (stop == 2)
        return QSerialPort::TwoStop;
    if (stop == 1.5)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::OneStop;
}

} // namespace

DevicePort::DevicePort(const QString &path, QObject *parent) : PortBackend(parent), m_path(path) {
    m_port.setPortName(path);
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = m_port.readAll();
        if (!bytes.isEmpty())
            emit received(bytes);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &DevicePort::onError);
    connect(&m_port, &QSerialPort::bytesWritten, this, &DevicePort::onBytesWritten);
}

DevicePort::~DevicePort() {
    close();
}

std::optional<CommError> DevicePort::openError(QSerialPort::SerialPortError error) const {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return commerror::invalidPort();
    case QSerialPort::OpenError:
        return commerror::portAlreadyOpen();
    case QSerialPort::PermissionError:
#ifndef Q_OS_WIN
        // Qt reports both a held device and a refused one this way; only access() tells them
        // apart.
        if (::access(m_path.toLocal8Bit().constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return CommError{
                commerror::kPermissionDenied,
                QStringLiteral("没有权限打开串口设备 %1。请把当前用户加入 dialout "
                               "组（sudo usermod -aG dialout 用户名），重新登录后再试。")
                    .arg(m_path)};
#endif
        // On Unix this is reached when access() did not report EACCES, so the device is taken as
        // held; on Windows every permission error ends here.
        return commerror::portAlreadyOpen();
    case QSerialPort::UnsupportedOperationError:
        return CommError{
            commerror::kCannotSetCommState,
            QStringLiteral("该串口不支持所设的串口参数（波特率 %1）。").arg(m_port.baudRate())};
    default:
        return CommError{commerror::kCannotOpen,
                         QStringLiteral("无法打开串口 %1：%2").arg(m_path, m_port.errorString())};
    }
}

std::optional<CommError> DevicePort::open(const LineSettings &settings) {
    if (m_port.isOpen())
        return commerror::portAlreadyOpen();
#ifndef Q_OS_WIN
    struct stat info {};
    // stat() follows symbolic links, so a link to a character device passes.
    if (::stat(m_path.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return commerror::invalidPort();
#endif
    // A modem-line failure is remembered only for one session; the next device behind this path
    // gets a new try.
    m_noModemLines = false;
    m_dtrAfterWrites.reset();
    m_unsent.clear();
    m_unsentPos = 0;
#ifndef Q_OS_WIN
    const unsigned major_ = major(info.st_rdev);
    m_driverFlushable = !(major_ >= 136 && major_ <= 143); // not a Unix 98 pseudo-terminal
#endif
    m_port.setBaudRate(settings.baud);
    m_port.setParity(parityOf(settings.parity));
    // The enumerators have the values 5 to 8, so the bit count converts directly.
    m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
    m_port.setStopBits(stopBitsOf(settings.stopBits));
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // The error is built before clearError(), since its text may come from errorString().
        auto error = openError(m_port.error());
        m_port.clearError();
        return error;
    }
    // Before opening, the rate is only stored; set again on the open port, it goes to the driver,
    // whose refusal shows here.
    if (!m_port.setBaudRate(settings.baud)) {
        auto error = openError(QSerialPort::UnsupportedOperationError);
        m_port.close();
        m_port.clearError();
        return error;
    }
    return std::nullopt;
}

void DevicePort::close() {
    m_dtrAfterWrites.reset();
    m_unsent.clear();
    m_unsentPos = 0;
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

void DevicePort::write(const QByteArray &bytes) {
    if (!m_port.isOpen())
        return;
    m_unsent.append(bytes);
    handOver();
}

// Tops Qt's buffer up to kHandOverBytes. With 10000 bytes written to an idle port, 4096 go to Qt
// and 5904 stay behind m_unsentPos; when Qt reports 1000 written, room is 1000 and that many
// follow.
void DevicePort::handOver() {
    const qint64 room = kHandOverBytes - m_port.bytesToWrite();
    const qsizetype left = m_unsent.size() - m_unsentPos;
    if (room <= 0 || left <= 0)
        return;
    const qsizetype part = std::min<qsizetype>(room, left);
    m_port.write(m_unsent.constData() + m_unsentPos, part);
    m_unsentPos += part;
    if (m_unsentPos == m_unsent.size()) {
        m_unsent.clear();
        m_unsentPos = 0;
    } else if (m_unsentPos > (1 << 20)) {
        // Removing the sent front moves the remaining bytes, so it is done only after more than 1
        // MiB has been passed on, not at each call.
        m_unsent.remove(0, m_unsentPos);
        m_unsentPos = 0;
    }
}

// Bytes in Qt's buffer and the driver count only where clear() can drop them. In the 10000-byte
// case above, a pseudo-terminal reports 5904 and another device 10000.
qint64 DevicePort::pendingOutput() const {
    if (!m_port.isOpen())
        return 0;
    qint64 pending = m_unsent.size() - m_unsentPos;
    if (!m_driverFlushable)
        return pending;
    pending += m_port.bytesToWrite();
#ifndef Q_OS_WIN
    // What the driver holds has not gone out either: on a UART that is seconds at low rates.
    int queued = 0;
    if (::ioctl(static_cast<int>(m_port.handle()), TIOCOUTQ, &queued) == 0 && queued > 0)
        pending += queued;
#endif
    return pending;
}

qint64 DevicePort::dropPendingOutput() {
    // Counted first, because the steps below empty what is being counted.
    const qint64 pending = pendingOutput();
    m_unsent.clear();
    m_unsentPos = 0;
    if (m_driverFlushable && pending > 0)
        m_port.clear(QSerialPort::Output);
    // Dropped bytes bring no bytesWritten signal, so a parked DTR change has to be applied here or
    // it would keep waiting.
    if (m_dtrAfterWrites && !writing()) {
        const bool raised = *m_dtrAfterWrites;
        m_dtrAfterWrites.reset();
        applyDtr(raised);
    }
    return pending;
}

void DevicePort::setDtr(bool raised) {
    if (!m_port.isOpen())
        return;
    // A DTR change takes effect behind the bytes already queued, as the module reads DTR to tell
    // payload from commands.
    if (writing()) {
        // One level is parked, so a later call during the same writing replaces it.
        m_dtrAfterWrites = raised;
        return;
    }
    // Without this, an older parked level could be applied after the new one.
    m_dtrAfterWrites.reset();
    applyDtr(raised);
}

void DevicePort::applyDtr(bool raised) {
    if (m_noModemLines)
        return;
    if (!m_port.setDataTerminalReady(raised)) {
        // One refusal ends further DTR and DSR attempts until the next open(). The error is
        // cleared because dsr() would otherwise read it as its own failure.
        m_noModemLines = true;
        m_port.clearError();
    }
}

void DevicePort::onBytesWritten() {
    handOver();
    if (m_dtrAfterWrites && !writing()) {
        const bool raised = *m_dtrAfterWrites;
        m_dtrAfterWrites.reset();
        applyDtr(raised);
    }
}

bool DevicePort::dsr() const {
    if (m_noModemLines || !m_port.isOpen())
        return false;
    const QSerialPort::PinoutSignals signals_ = m_port.pinoutSignals();
    // A failed query returns no signals, just as a device with all lines low does; only the error
    // tells them apart.
    if (m_port.error() != QSerialPort::NoError) {
        m_noModemLines = true;
        m_port.clearError();
        return false;
    }
    return signals_.testFlag(QSerialPort::DataSetReadySignal);
}

bool DevicePort::hungUp() const {
#ifndef Q_OS_WIN
    // The zero timeout makes poll() return at once. Hang-up and error flags are reported unasked,
    // and POLLIN alone, plain waiting data, does not count as a hang-up.
    pollfd fd{static_cast<int>(m_port.handle()), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    return false;
#endif
}

void DevicePort::onError(QSerialPort::SerialPortError error) {
    // Errors while the port is closed, such as those of a failing open(), are reported by open()
    // itself and must not emit lost.
    if (!m_port.isOpen())
        return;
    // A far end that hung up (a pseudo-terminal's master closed) shows only as a read error,
    // with a stale errno, on every turn of the loop.
    if (error != QSerialPort::ResourceError && !(error == QSerialPort::ReadError && hungUp()))
        return;
    // Without closing, the dead descriptor keeps waking the event loop.
    close();
    // Sent after close(), so a directly connected slot already finds isOpen() false.
    emit lost(QStringLiteral("串口设备 %1 已断开或不再响应，串口已关闭。请检查连接后重新配置串口。")
                  .arg(m_path));
}
