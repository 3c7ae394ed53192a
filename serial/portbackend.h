#pragma once

#include "serial/commerror.h"
#include "serial/linesettings.h"
#include "serial/shownportname.h"

#include <QByteArray>
#include <QObject>
#include <optional>

// What the serial control needs of a port: a real device, the simulated module, or a test script.
class PortBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString name() const = 0;
    // The port as the status line shows it, a password hidden (shownportname): its name, or
    // that with what the backend adds.
    virtual QString statusName() const { return shownportname(name()); }
    virtual std::optional<CommError> open(const LineSettings &settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues the bytes for sending, in order, without waiting for them to leave.
    virtual void write(const QByteArray &bytes) = 0;
    // Bytes written but not yet gone to the device (queued in the process or in the driver).
    virtual qint64 pendingOutput() const { return 0; }
    // Drops the bytes that have not gone to the device yet; returns how many were dropped.
    virtual qint64 dropPendingOutput() { return 0; }
    // After lost(): what had not gone to the device when it went, counted as dropPendingOutput()
    // counts (what a UART's FIFO held is not in it: such bytes go out as after a stop); empty
    // when the backend cannot tell.
    virtual std::optional<qint64> unsentAtLoss() const { return std::nullopt; }
    virtual void setDtr(bool raised) = 0;
    virtual bool dsr() const = 0;
    // False for a device without modem lines (a pseudo-terminal): DTR and DSR mean nothing there.
    virtual bool hasModemLines() const { return true; }
    // True for a backend that times its line itself (a port agent beside a remote device), which
    // this process cannot look at: then when bytes left and came is what these say, on this
    // machine's clock in milliseconds since the epoch. leftAtMs: the earliest the byte that went
    // out after the first `sentBefore` since the opening may have left, once it is reported gone.
    // arrivedAtMs: when the bytes received() tells last came.
    virtual bool timesItsLine() const { return false; }
    virtual std::optional<qint64> leftAtMs(qint64 sentBefore) const {
        (void)sentBefore;
        return std::nullopt;
    }
    virtual std::optional<qint64> arrivedAtMs() const { return std::nullopt; }
    // True for a backend that goes on raising received() while a handler of received() runs an
    // event loop of its own (a box): the serial control may then raise its event inside
    // received() instead of on the next turn of the loop, without holding back what comes while
    // the handler's box is open.
    virtual bool receivesDuringHandlers() const { return false; }

signals:
    // Bytes that came in, with the DSR level that held when they came: what tells replies from
    // payload, however late the tool gets round to reading them.
    void received(const QByteArray &bytes, bool dsr);
    // The device went away while open (unplugged, pseudo-terminal closed); the port is closed.
    void lost(const QString &reason);
    // Something the user should know that does not close the port (the port stays open).
    void notice(const QString &text);
    // A line for the session log about what carries the port's data on (a simulated channel's
    // outage and return); the user hears of it through notice().
    void channelNote(const QString &line);
    // The DSR line changed while open, for a backend that can tell without being asked.
    void dsrChanged(bool asserted);
};
