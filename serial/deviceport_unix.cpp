#include "serial/deviceport.h"

#include "serial/systemerror.h"

#include <QAbstractEventDispatcher>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The longest wait between two looks at a draining output queue.
constexpr qint64 kLongestDrainCheckMs = 100;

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

QSerialPort::StopBits stopBitsOf(double stop) {
    if (stop == 2)
        return QSerialPort::TwoStop;
    if (stop == 1.5)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::OneStop;
}

// One character on the wire: start bit, data bits, parity bit, stop bits.
qint64 charTimeUs(const LineSettings &settings) {
    const double bits =
        1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + settings.stopBits;
    return static_cast<qint64>(bits * 1'000'000.0 / std::max(settings.baud, 1)) + 1;
}

int msCeil(qint64 us) {
    return static_cast<int>(std::clamp<qint64>((us + 999) / 1000, 1, kLongestDrainCheckMs));
}

CommError notASerialPort() {
    CommError error = commerror::invalidPort();
    error.description = QStringLiteral("该设备不是串口。");
    return error;
}

// The pseudo-terminal multiplexer (/dev/ptmx) and the masters it hands out: opening one makes
// a terminal with nobody on its other end.
bool isPseudoTerminalMaster(const struct stat &info) {
    const unsigned m = major(info.st_rdev);
    return (m == 5 && minor(info.st_rdev) == 2) || (m >= 128 && m <= 135);
}

} // namespace

DevicePort::DevicePort(const QString &path, QObject *parent) : PortBackend(parent), m_path(path) {
    m_port.setPortName(path);
    m_drainCheck.setSingleShot(true);
    m_drainCheck.setTimerType(Qt::PreciseTimer);
    connect(&m_drainCheck, &QTimer::timeout, this, &DevicePort::advance);
    connect(&m_transmitter, &TransmitterWatch::finished, this, &DevicePort::onTransmitterFinished);
    connect(&m_port, &QSerialPort::readyRead, this, &DevicePort::onReadyRead);
    // QSerialPort raises no readyRead while a handler of the one before runs: what it reads
    // meanwhile, inside that handler's own event loop (a box), is taken on each turn of it.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (m_inReadyRead)
                takeArrived();
        });
    connect(&m_port, &QSerialPort::errorOccurred, this, &DevicePort::onError);
    connect(&m_dsrWatch, &DsrWatch::changed, this, [this] {
        if (m_port.isOpen())
            emit dsrChanged(dsr());
    });
    connect(&m_port, &QSerialPort::bytesWritten, this, &DevicePort::advance);
}

void DevicePort::onReadyRead() {
    if (m_inReadyRead)
        return;
    m_inReadyRead = true;
    takeArrived();
    m_inReadyRead = false;
}

void DevicePort::takeArrived() {
    const QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        emit received(bytes, dsr());
}

DevicePort::~DevicePort() {
    close();
}

CommError DevicePort::openError(QSerialPort::SerialPortError error) const {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return commerror::invalidPort();
    case QSerialPort::OpenError:
    case QSerialPort::PermissionError:
        return commerror::portAlreadyOpen();
    case QSerialPort::UnsupportedOperationError:
        return CommError{
            commerror::kCannotSetCommState,
            QStringLiteral("该串口不支持所设的串口参数（波特率 %1）。").arg(m_port.baudRate())};
    default:
        return CommError{commerror::kCannotOpen,
                         QStringLiteral("无法打开串口 %1（%2）").arg(m_path, m_port.errorString())};
    }
}

// Why the device did not open, from the error its opening gave.
CommError DevicePort::openErrorOf(int errnum) const {
    switch (errnum) {
    // A node with no port behind it: an empty UART slot gives ENXIO, some drivers EIO.
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
        return commerror::invalidPort();
    case ENOTTY:
        return notASerialPort();
    case EBUSY:
        return commerror::portAlreadyOpen();
    case EACCES:
        return CommError{commerror::kPermissionDenied,
                         QStringLiteral("没有权限打开串口设备 %1。请把当前用户加入 dialout "
                                        "组（sudo usermod -aG dialout 用户名），重新登录后再试。")
                             .arg(m_path)};
    default:
        return CommError{
            commerror::kCannotOpen,
            QStringLiteral("无法打开串口 %1：%2").arg(m_path, systemErrorText(errnum))};
    }
}

std::optional<CommError> DevicePort::open(const LineSettings &settings) {
    if (m_port.isOpen())
        return commerror::portAlreadyOpen();
    m_unsentAtLoss.reset();
    m_driverQueued = 0;
    struct stat info {};
    if (::stat(m_path.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return commerror::invalidPort();
    if (isPseudoTerminalMaster(info))
        return notASerialPort();
    forgetSteps();
    m_noModemLines = false;
    m_charTimeUs = charTimeUs(settings);
    m_pace.start(settings);
    m_port.setBaudRate(settings.baud);
    m_port.setParity(parityOf(settings.parity));
    m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
    m_port.setStopBits(stopBitsOf(settings.stopBits));
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Before the serial library opens the device, which sets its line at once.
    if (const int refused = m_claim.claim(m_path))
        return openErrorOf(refused);
    // By the name other programs know it by: the library's lock file goes by it.
    m_port.setPortName(m_claim.devicePath());
    if (!m_port.open(QIODevice::ReadWrite)) {
        const CommError error = openError(m_port.error());
        m_port.clearError();
        m_claim.release();
        return error;
    }
    if (!::isatty(static_cast<int>(m_port.handle()))) {
        m_port.close();
        m_port.clearError();
        m_claim.release();
        return notASerialPort();
    }
    if (!m_port.setBaudRate(settings.baud)) {
        auto error = openError(QSerialPort::UnsupportedOperationError);
        m_port.close();
        m_port.clearError();
        m_claim.release();
        return error;
    }
    m_dsrWatch.start(static_cast<int>(m_port.handle()));
    return std::nullopt;
}

void DevicePort::forgetSteps() {
    m_waiting.clear();
    m_drainCheck.stop();
    m_transmitter.cancel();
    m_sentSinceDrained = false;
    m_emptySince.invalidate();
}

void DevicePort::close() {
    forgetSteps();
    m_dsrWatch.stop();
    if (m_port.isOpen()) {
        m_closing = true;
        // What has not gone out goes with the port: a UART's close would otherwise wait for it
        // (up to 30 s by default), with the window frozen.
        m_port.clear(QSerialPort::Output);
        m_port.close();
        m_closing = false;
    }
    m_claim.release();
    m_port.clearError();
}

void DevicePort::write(const QByteArray &bytes) {
    if (!m_port.isOpen() || bytes.isEmpty())
        return;
    m_pace.handed(bytes.size());
    if (!m_waiting.empty()) {
        // A payload written byte by byte behind a DTR change waits as one step.
        if (!m_waiting.back().isDtr())
            m_waiting.back().bytes += bytes;
        else
            m_waiting.push_back({bytes});
        return;
    }
    m_port.write(bytes);
    m_sentSinceDrained = true;
    m_emptySince.invalidate();
    m_transmitter.cancel();
}

void DevicePort::setDtr(bool raised) {
    if (!m_port.isOpen())
        return;
    if (m_waiting.empty() && !m_sentSinceDrained) {
        applyDtr(raised);
        return;
    }
    m_waiting.push_back({QByteArray(), raised});
    advance();
}

void DevicePort::discardUnsent() {
    if (!m_port.isOpen())
        return;
    std::erase_if(m_waiting, [](const Step &step) { return !step.isDtr(); });
    m_port.clear(QSerialPort::Output);
    m_emptySince.invalidate();
    advance();
}

qint64 DevicePort::queuedOutput() const {
    if (!m_port.isOpen())
        return 0;
    qint64 pending = m_port.bytesToWrite();
    for (const Step &step : m_waiting)
        pending += step.bytes.size();
    // What the driver holds has not gone out either: on a UART that is seconds at low rates.
    int queued = 0;
    if (::ioctl(static_cast<int>(m_port.handle()), TIOCOUTQ, &queued) == 0)
        m_driverQueued = std::max(queued, 0);
    return pending + m_driverQueued;
}

qint64 DevicePort::pendingOutput() const {
    const qint64 queued = queuedOutput();
    // Nor what a FIFO or an adapter holds beyond that queue: the line's pace bounds what went.
    // A pseudo-terminal (no modem lines) has no line and no pace: its bytes pass at once.
    return m_noModemLines ? queued : std::max(queued, m_pace.onTheWay());
}

qint64 DevicePort::dropPendingOutput() {
    if (!m_port.isOpen())
        return 0;
    // Counted and dropped with the driver's output suspended: however long this takes, no byte
    // leaves the queue between the count and the flush. What a FIFO or an adapter holds beyond
    // the queue is out of the flush's reach: it goes, and counts as sent.
    const int fd = static_cast<int>(m_port.handle());
    const bool suspended = ::tcflow(fd, TCOOFF) == 0;
    const qint64 pending = queuedOutput();
    ::tcflush(fd, TCOFLUSH);
    if (suspended)
        ::tcflow(fd, TCOON);
    discardUnsent();
    m_pace.clear();
    return pending;
}

// Carries out the waiting steps in order, up to a DTR change whose bytes have not all left.
void DevicePort::advance() {
    while (!m_waiting.empty() && m_port.isOpen()) {
        Step &step = m_waiting.front();
        if (!step.isDtr()) {
            m_port.write(step.bytes);
            m_sentSinceDrained = true;
            m_emptySince.invalidate();
            m_transmitter.cancel();
            m_waiting.pop_front();
            continue;
        }
        if (m_sentSinceDrained && !lineDrained())
            return;
        m_sentSinceDrained = false;
        const bool raised = step.dtr;
        m_waiting.pop_front();
        applyDtr(raised);
    }
}

// Whether every byte written has left the device; if not, arranges to look again.
bool DevicePort::lineDrained() {
    if (m_port.bytesToWrite() > 0) {
        m_emptySince.invalidate();
        m_transmitter.cancel();
        return false; // Qt's bytesWritten comes as its buffer goes to the kernel
    }
    if (!m_emptySince.isValid()) {
        if (!m_transmitter.running())
            m_transmitter.start(static_cast<int>(m_port.handle()), m_charTimeUs);
        if (!m_emptySince.isValid())
            return false; // the watch's finished() looks again
    }
    // The last character's stop bit, which a transmitter reported empty may still be sending.
    const qint64 leftUs = m_charTimeUs - m_emptySince.nsecsElapsed() / 1000;
    if (leftUs > 0) {
        m_drainCheck.start(msCeil(leftUs));
        return false;
    }
    return true;
}

void DevicePort::onTransmitterFinished(bool empty) {
    if (!m_port.isOpen())
        return;
    if (!empty) {
        // Held back for good (CTS low under flow control, a stuck adapter): what the driver still
        // holds would go out later as commands, so it goes now, and the user hears why.
        int queued = 0;
        if (::ioctl(static_cast<int>(m_port.handle()), TIOCOUTQ, &queued) != 0)
            queued = 0;
        m_port.clear(QSerialPort::Output);
        emit notice(QStringLiteral("串口设备 %1 在 %2 秒内没有发完数据（对端可能未就绪，或被流控"
                                   "暂停）：驱动中未发出的 %3 字节已丢弃，DTR 照常切换。")
                        .arg(m_path)
                        .arg((m_transmitter.budgetMs() + 999) / 1000)
                        .arg(queued));
    }
    m_emptySince.start();
    m_drainCheck.start(msCeil(m_charTimeUs));
}

void DevicePort::applyDtr(bool raised) {
    if (m_noModemLines)
        return;
    if (!m_port.setDataTerminalReady(raised)) {
        m_noModemLines = true;
        m_port.clearError();
    }
}

bool DevicePort::dsr() const {
    if (m_noModemLines || !m_port.isOpen())
        return false;
    const QSerialPort::PinoutSignals signals_ = m_port.pinoutSignals();
    if (m_port.error() != QSerialPort::NoError) {
        m_noModemLines = true;
        m_port.clearError();
        return false;
    }
    return signals_.testFlag(QSerialPort::DataSetReadySignal);
}

bool DevicePort::hungUp() const {
    pollfd fd{static_cast<int>(m_port.handle()), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void DevicePort::onError(QSerialPort::SerialPortError error) {
    if (!m_port.isOpen() || m_closing)
        return;
    // A far end that hung up (a pseudo-terminal's master closed) shows only as a read error,
    // with a stale errno, on every turn of the loop.
    if (error != QSerialPort::ResourceError && !(error == QSerialPort::ReadError && hungUp()))
        return;
    // Counted as a stop counts, before the port goes: the driver may no longer answer (its
    // last count then stands), and what its UART's FIFO held goes out as after a stop.
    m_unsentAtLoss = queuedOutput();
    // Without closing, the dead descriptor keeps waking the event loop.
    close();
    emit lost(QStringLiteral("串口设备 %1 已断开或不再响应，串口已关闭。请检查连接后重新配置串口。")
                  .arg(m_path));
}
