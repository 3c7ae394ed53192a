#pragma once

#include "serial/dsrwatch.h"
#include "serial/linepace.h"
#include "serial/portbackend.h"
#include "serial/portclaim.h"
#include "serial/transmitterwatch.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <deque>
#include <optional>

// A real serial device through QSerialPort. The path is opened as a serial device only: a path
// that is missing, names anything but a character device, or a device with no serial port
// behind it is no port.
//
// A device another program holds (flock, a live lock file, TIOCEXCL) is refused as already open,
// and the same marks stand while the tool has it (PortClaim).
//
// Writes and DTR changes go out in the order they are made. The module reads DTR to tell
// payload from commands, so a DTR change waits until every byte written before it has left the
// device: handed to the kernel, the transmitter empty by the driver's word (TransmitterWatch),
// and one character time more. What is written meanwhile waits behind the change. A driver that
// never says so within the watch's budget has what it still holds dropped, and the user is told;
// the change then goes out.
class DevicePort : public PortBackend {
    Q_OBJECT

public:
    explicit DevicePort(const QString &path, QObject *parent = nullptr);
    ~DevicePort() override;

    QString name() const override { return m_path; }
    std::optional<CommError> open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void write(const QByteArray &bytes) override;
    void setDtr(bool raised) override;
    bool dsr() const override;
    qint64 pendingOutput() const override;
    qint64 dropPendingOutput() override;
    std::optional<qint64> unsentAtLoss() const override { return m_unsentAtLoss; }
    bool hasModemLines() const override { return !m_noModemLines; }
    bool receivesDuringHandlers() const override { return true; }

    // Drops every byte that has not left yet: those waiting behind a DTR change, Qt's buffer and
    // the kernel's output queue. The DTR changes still go out, in order.
    void discardUnsent();

private:
    // One thing to do on the line: write bytes, or (no bytes) set DTR.
    struct Step {
        QByteArray bytes;
        bool dtr = false;
        bool isDtr() const { return bytes.isEmpty(); }
    };

    CommError openError(QSerialPort::SerialPortError error) const;
    CommError openErrorOf(int errnum) const;
    void onReadyRead();
    void takeArrived();
    void onError(QSerialPort::SerialPortError error);
    bool hungUp() const;
    void advance();
    // Not gone yet by the counts: Qt's buffer, the steps behind a DTR change, the driver's queue.
    qint64 queuedOutput() const;
    bool lineDrained();
    void onTransmitterFinished(bool empty);
    void applyDtr(bool raised);
    void forgetSteps();

    QString m_path;
    mutable QSerialPort m_port;
    // A pseudo-terminal or a bare adapter has no modem lines; the calls then fail, and that is
    // no reason to close the port or tell the user.
    mutable bool m_noModemLines = false;
    // The driver's output queue as last told, for a loss after which it can no longer be asked.
    mutable qint64 m_driverQueued = 0;
    std::optional<qint64> m_unsentAtLoss;
    std::deque<Step> m_waiting; // behind a DTR change that waits for the line to drain
    bool m_sentSinceDrained = false;
    qint64 m_charTimeUs = 0;
    LinePace m_pace;            // what the line cannot have sent yet, beyond the driver's counts
    QElapsedTimer m_emptySince; // the transmitter was seen empty; valid until the next write
    QTimer m_drainCheck;
    TransmitterWatch m_transmitter;
    DsrWatch m_dsrWatch;
    PortClaim m_claim;
    bool m_closing = false;
    bool m_inReadyRead = false;
};
