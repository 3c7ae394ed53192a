#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class MSComm;

// Reads the module's replies from what arrives with DSR asserted, beside the reply parser (which
// fills the windows): for those that must know when a query was answered, and with what, or
// which status a setting got. A byte without DSR ends a frame under way, as a module that drops
// DSR early cuts its reply.
class ReplyWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads what arrives on the port.
    void follow(MSComm &comm);
    void feed(const QByteArray &bytes, bool dsr);

signals:
    // A query's reply: its code, and its payload as the parameter window's field shows it.
    void answered(uint8_t code, const QString &text);
    // A status report (D7 FA, D7 FF, D7 F7, D7 FD).
    void status(uint8_t code);

private:
    enum class State { Start, Code, Payload };
    State m_state = State::Start;
    uint8_t m_code = 0;
    int m_length = 0;
    QByteArray m_payload;
};
