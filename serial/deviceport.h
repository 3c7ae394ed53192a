#pragma once

#include "serial/portbackend.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <deque>
#include <optional>

// A real serial device through QSerialPort. The path is opened as a serial device only: a path
// that is missing, names anything but a character device, or a device with no serial port
// behind it is no port.
//
// Writes and DTR changes go out in the order they are made. The module reads DTR to tell
// payload from commands, so a DTR change waits until every byte written before it has left the
// device: handed to the kernel, the kernel's output queue empty, and one character time more for
// the adapter's own buffer. What is written meanwhile waits behind the change.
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
    bool hasModemLines() const override { return !m_noModemLines; }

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
    std::optional<CommError> openErrorOfDevice() const;
    void onError(QSerialPort::SerialPortError error);
    bool hungUp() const;
    void advance();
    bool lineDrained();
    void applyDtr(bool raised);
    void forgetSteps();

    QString m_path;
    mutable QSerialPort m_port;
    // A pseudo-terminal or a bare adapter has no modem lines; the calls then fail, and that is
    // no reason to close the port or tell the user.
    mutable bool m_noModemLines = false;
    std::deque<Step> m_waiting; // behind a DTR change that waits for the line to drain
    bool m_sentSinceDrained = false;
    qint64 m_charTimeUs = 0;
    QElapsedTimer m_emptySince; // the output queue was seen empty; valid until the next write
    QTimer m_drainCheck;
    bool m_closing = false;
};
