/*
 * Drives DTR around a payload, with a running flag that lets the port's closing end it with one
 * signal.
 */
#include "serial/payloadwriter.h"

#include "serial/mscomm.h"

void beginPayload(MSComm &comm) {
    comm.setDTREnable(false);
}

void endPayload(MSComm &comm) {
    comm.setDTREnable(true);
}

PayloadWriter::PayloadWriter(MSComm &comm, QObject *parent) : QObject(parent), m_comm(comm) {
    const auto portEnded = [this] {
        if (!m_running)
            return;
        // Cleared before the signal, so a later port signal stays silent and a handler that calls
        // begin() is not undone.
        m_running = false;
        emit cut();
    };
    connect(&comm, &MSComm::portClosed, this, portEnded);
    connect(&comm, &MSComm::portLost, this, portEnded);
}

void PayloadWriter::begin() {
    m_running = true;
    beginPayload(m_comm);
}

void PayloadWriter::write(const QByteArray &part) {
    if (m_comm.DTREnable())
        beginPayload(m_comm);
    m_comm.setOutput(part);
}

void PayloadWriter::end() {
    m_running = false;
    if (m_comm.PortOpen())
        endPayload(m_comm);
}
