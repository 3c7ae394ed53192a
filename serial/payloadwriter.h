#pragma once

#include <QByteArray>
#include <QObject>

class MSComm;

// Payload goes through the module with DTR low; DTR raised after its last byte (on the line it
// rises once those bytes have gone) makes the module take what follows as commands again.

// DTR low: what is written from now is payload.
void beginPayload(MSComm &comm);
// DTR high: a payload, whole or cut short by a stop, is over.
void endPayload(MSComm &comm);

// A payload written in parts while the device takes them (a file read in chunks, what joins it):
// DTR low from its first part to its end, lowered again before a part where a command sent
// meanwhile raised it. It ends when the port closes or is lost, as well as by `end`.
class PayloadWriter : public QObject {
    Q_OBJECT

public:
    explicit PayloadWriter(MSComm &comm, QObject *parent = nullptr);

    void begin();
    void write(const QByteArray &part);
    // DTR high while the port is open; a closed port keeps the level it closed with.
    void end();
    bool running() const { return m_running; }

signals:
    // The port closed or was lost while the payload ran: it is over.
    void cut();

private:
    MSComm &m_comm;
    bool m_running = false;
};
