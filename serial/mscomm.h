#pragma once

#include "serial/commerror.h"
#include "serial/linesettings.h"
#include "serial/portbackend.h"
#include "text/codepage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <variant>

class PortRegistry;

// What Input gives: text in text input mode, bytes in binary input mode.
using CommInput = std::variant<QString, QByteArray>;

// The serial control the windows drive. Setting a property can raise a CommError (thrown), as the
// opening routine expects; every operation on a closed port returns without failing.
class MSComm : public QObject {
    Q_OBJECT

public:
    static constexpr int16_t comEvReceive = 2;
    static constexpr int32_t comInputModeText = 0;
    static constexpr int32_t comInputModeBinary = 1;

    explicit MSComm(PortRegistry &registry, QObject *parent = nullptr);
    ~MSComm() override;

    int16_t CommPort() const { return m_commPort; }
    void setCommPort(int16_t port);
    QString Settings() const { return m_settingsText; }
    void setSettings(const QString &text);
    bool PortOpen() const;
    void setPortOpen(bool open);
    int16_t RThreshold() const { return m_rThreshold; }
    void setRThreshold(int16_t threshold);
    int16_t InputLen() const { return m_inputLen; }
    void setInputLen(int16_t length) { m_inputLen = length; }
    int32_t InputMode() const { return m_inputMode; }
    void setInputMode(int32_t mode) { m_inputMode = mode; }
    // Takes up to InputLen waiting bytes (all of them when InputLen is 0), never more than wait.
    CommInput Input();
    // As Input in binary mode, whatever InputMode says: the reply parser reads raw bytes.
    QByteArray InputBytes();
    int16_t InBufferCount() const;
    void setOutput(const QByteArray &bytes);
    bool DTREnable() const { return m_dtrEnable; }
    void setDTREnable(bool enable);
    bool DSRHolding() const;
    int16_t CommEvent() const { return m_commEvent; }

    PortBackend *backend() const { return m_backend; }
    // For a reader that takes many reads' worth at once: the waiting bytes without taking them
    // (valid until the next read or arrival), taking them afterwards, and the decoder through
    // which text input mode reads.
    QByteArrayView waitingBytes() const { return QByteArrayView(m_in).sliced(m_inPos); }
    void skip(int count) { take(count, false); }
    codepage::Decoder &textDecoder() { return m_decoder; }
    // Bytes taken out of the receive buffer since the control was made; tells a loop whether a
    // pass consumed anything when more than InBufferCount can show are waiting.
    quint64 bytesTaken() const { return m_bytesTaken; }
    // Back to the settings a new control has; closes the port.
    void reset();

signals:
    // A receive event: at least RThreshold bytes wait. Never raised while a handler of it runs;
    // an event that comes meanwhile is raised after the handler returns.
    void OnComm();
    // The device went away while open; the port is closed now.
    void portLost(const QString &reason);

private:
    void onReceived(const QByteArray &bytes);
    void onLost(const QString &reason);
    void requestEvent();
    void deliverEvent();
    int waiting() const { return static_cast<int>(m_in.size()) - m_inPos; }
    QByteArray take(int count, bool handOut = true);
    void closePort();

    PortRegistry &m_registry;
    QPointer<PortBackend> m_backend;
    int16_t m_commPort = 1;
    QString m_settingsText = QStringLiteral("9600,n,8,1");
    LineSettings m_settings;
    int16_t m_rThreshold = 0;
    int16_t m_inputLen = 0;
    int32_t m_inputMode = comInputModeText;
    bool m_dtrEnable = true;
    int16_t m_commEvent = 0;
    QByteArray m_in;
    int m_inPos = 0;
    quint64 m_bytesTaken = 0;
    codepage::Decoder m_decoder;
    bool m_inHandler = false;
    bool m_eventPosted = false;
    bool m_eventPending = false;
};
