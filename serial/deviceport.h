#pragma once

#include "serial/portbackend.h"

#include <QSerialPort>
#include <optional>

// A real serial device through QSerialPort. The path is opened as a serial device only: a path
// that is missing or names anything but a character device is no port.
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
    qint64 pendingOutput() const override;
    qint64 dropPendingOutput() override;
    bool hasModemLines() const override { return !m_noModemLines; }
    void setDtr(bool raised) override;
    bool dsr() const override;

private:
    std::optional<CommError> openError(QSerialPort::SerialPortError error) const;
    void onError(QSerialPort::SerialPortError error);
    bool hungUp() const;
    void onBytesWritten();
    void applyDtr(bool raised);
    void handOver();
    bool writing() const { return m_port.bytesToWrite() > 0 || m_unsentPos < m_unsent.size(); }

    QString m_path;
    mutable QSerialPort m_port;
    // A pseudo-terminal or a bare adapter has no modem lines; the calls then fail, and that is
    // no reason to close the port or tell the user.
    mutable bool m_noModemLines = false;
    std::optional<bool> m_dtrAfterWrites;
    // Bytes not yet handed to Qt's write buffer: it takes a little at a time, so that a long
    // send can still be stopped. A pseudo-terminal hands on at once what it takes, and
    // flushing its driver would drop bytes its far end has as good as read.
    QByteArray m_unsent;
    qsizetype m_unsentPos = 0;
    bool m_driverFlushable = false;
};
