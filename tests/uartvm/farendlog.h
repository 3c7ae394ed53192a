#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// The guest's ports under test as the far end names them (scripts/uart-vm starts it with these):
// the 16550A on the ISA bus, the one on PCI and the FTDI adapter.
inline const QStringList kFarEndPorts{QStringLiteral("isa"), QStringLiteral("pci"),
                                      QStringLiteral("usb")};

// The far end's log of one port as the guest reads it from the shared folder (the far end writes
// it on the host: see farend.cpp), and its requests file. Times are the host's, so they compare
// with one another only.
struct FarEndEvent {
    int64_t atUs = 0;
    QByteArray kind; // rx, tx, dtr, rts, dsr
    int value = 0;
};

class FarEndLog {
public:
    explicit FarEndLog(const QString &port);

    // Everything logged so far; a position to look from.
    qsizetype mark();
    QList<FarEndEvent> since(qsizetype mark);
    QByteArray receivedSince(qsizetype mark);
    // Runs the event loop until `count` bytes have arrived since `mark`, or the time is up.
    bool waitReceived(qsizetype mark, qsizetype count, int timeoutMs);
    // Runs the event loop until an event of `kind` with `value` is logged after `mark`.
    bool waitFor(qsizetype mark, const QByteArray &kind, int value, int timeoutMs);
    QByteArray sentSince(qsizetype mark);
    // Runs the event loop until the far end has sent `count` bytes since `mark`.
    bool waitSent(qsizetype mark, qsizetype count, int timeoutMs);
    // The far end sends these bytes to the port at the line's pace, DSR low.
    void send(const QByteArray &bytes);
    // The far end sends these bytes with DSR raised for the first `dsrBytes` of them only, as a
    // module that drops DSR before the end of its reply.
    void sendDroppingDsrAfter(const QByteArray &bytes, qsizetype dsrBytes);

private:
    void update();

    QString m_path;
    QString m_requests;
    qint64 m_read = 0;
    QList<FarEndEvent> m_events;
};

// DTR around a payload, as the far end saw it after a mark: when it fell, when the first and
// the last byte arrived and when it rose again (-1 where it did not happen).
struct DtrAroundPayload {
    int64_t fellUs = -1;
    int64_t firstByteUs = -1;
    int64_t lastByteUs = -1;
    int64_t roseUs = -1;
    QByteArray bytes;             // every byte received after the mark
    QByteArray withDtr;           // those that arrived while DTR was up
    qsizetype payloadWithDtr = 0; // of the payload's bytes, those that arrived while DTR was up

    static DtrAroundPayload of(const QList<FarEndEvent> &events, qsizetype payloadSize);
    // What a failure says: the times relative to the last byte's arrival, in ms.
    QString describe() const;
};

// Payload of `count` letters, A to Z over and over.
QByteArray payload(int count);
// DTR fell before the first byte of `sent` and rose only after its last byte had arrived.
void verifyDtrAround(const DtrAroundPayload &d, const QByteArray &sent);
