#pragma once

#include "serial/commerror.h"
#include "serial/linesettings.h"

#include <QByteArray>
#include <QObject>
#include <optional>

// What the serial control needs of a port: a real device, the simulated module, or a test script.
class PortBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString name() const = 0;
    virtual std::optional<CommError> open(const LineSettings &settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues the bytes for sending, in order, without waiting for them to leave.
    virtual void write(const QByteArray &bytes) = 0;
    virtual void setDtr(bool raised) = 0;
    virtual bool dsr() const = 0;

signals:
    // Bytes that came in, with the DSR level that held when they came: what tells replies from
    // payload, however late the tool gets round to reading them.
    void received(const QByteArray &bytes, bool dsr);
    // The device went away while open (unplugged, pseudo-terminal closed); the port is closed.
    void lost(const QString &reason);
};
