#pragma once

#include "serial/commerror.h"
#include "serial/linesettings.h"
#include "serial/portbackend.h"
#include "serial/receivebuffer.h"
#include "text/codepage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

class PortRegistry;

// What Input gives: text in text input mode, bytes in binary input mode.
using CommInput = std::variant<QString, QByteArray>;

// The serial control the windows drive. Setting a property can raise a CommError (thrown), as the
// opening routine expects; every operation on a closed port returns without failing.
//
// Received bytes wait in a ReceiveBuffer with the DSR level they came under. DSRHolding gives the
// level of the first waiting byte (the line's own level when none waits), and the reads and
// InBufferCount see the waiting bytes up to a change of level: the rest is released once the
// reader has taken what comes before it, or when a receive event's handler returns, or when the
// reader waits for more bytes than the level's run holds.
class MSComm : public QObject {
    Q_OBJECT

public:
    static constexpr int16_t comEvReceive = 2;
    static constexpr int32_t comInputModeText = 0;
    static constexpr int32_t comInputModeBinary = 1;

    explicit MSComm(PortRegistry &registry, QObject *parent = nullptr);
    ~MSComm() override;

    int16_t CommPort() const { return m_props.commPort; }
    void setCommPort(int16_t port);
    QString Settings() const { return m_props.settingsText; }
    const LineSettings &lineSettings() const { return m_props.settings; }
    void setSettings(const QString &text);
    bool PortOpen() const;
    void setPortOpen(bool open);
    int16_t RThreshold() const { return m_props.rThreshold; }
    void setRThreshold(int16_t threshold);
    int16_t InputLen() const { return m_props.inputLen; }
    void setInputLen(int16_t length) { m_props.inputLen = length; }
    int32_t InputMode() const { return m_props.inputMode; }
    void setInputMode(int32_t mode) { m_props.inputMode = mode; }
    // Takes up to InputLen waiting bytes (all of them when InputLen is 0), never more than wait.
    CommInput Input();
    // As Input in binary mode, whatever InputMode says: the reply parser reads raw bytes.
    QByteArray InputBytes();
    int16_t InBufferCount() const;
    void setOutput(const QByteArray &bytes);
    bool DTREnable() const { return m_props.dtrEnable; }
    void setDTREnable(bool enable);
    bool DSRHolding() const;
    int16_t CommEvent() const { return m_props.commEvent; }

    PortBackend *backend() const { return m_backend; }
    // Bytes written but not yet gone to the device; dropping them ends a send early. What was
    // on its way out when they were dropped is told as sent first.
    qint64 pendingOutput() const { return PortOpen() ? m_backend->pendingOutput() : 0; }
    qint64 dropPendingOutput();
    // DTR as the line has it: a change waits behind the bytes written before it.
    bool lineDtr() const { return m_lineDtr; }
    // The port's line is timed by its backend (a port agent), not by this control's looks.
    bool lineTimedByBackend() const { return PortOpen() && m_backend->timesItsLine(); }
    // While `arrived` is told: how long ago its bytes came, by the backend's timing; 0 where
    // this control times the line itself (they came now). A backend's clock set against this
    // machine's once (a port agent's, at the opening) may put them a little ahead: below 0.
    qint64 arrivalAgoMs() const;
    // How often the output that has not gone yet is looked at.
    static constexpr int kOutputCheckMs = 20;
    // For the receive display, whose reads follow one another with nothing arriving between
    // them: every waiting byte that a run of reads would take, taken at once, and the decoder
    // through which text input mode reads.
    QByteArray takeWaiting() { return take(waiting()); }
    codepage::Decoder &textDecoder() { return m_decoder; }
    // Bytes taken out of the receive buffer since the control was made; tells a loop whether a
    // pass consumed anything when more than InBufferCount can show are waiting.
    quint64 bytesTaken() const { return m_bytesTaken; }
    // Bytes dropped because the receive buffer was full, since the port was opened.
    quint64 droppedBytes() const { return m_droppedBytes; }
    // Back to the settings a new control has; closes the port.
    void reset();

signals:
    // A receive event: at least RThreshold bytes wait. Never raised while a handler of it runs;
    // an event that comes meanwhile is raised after the handler returns, and so is one for the
    // bytes still waiting after a handler that took some (a handler may leave a long backlog
    // for the next turn of the event loop).
    void OnComm();
    // The device went away while open; the port is closed now.
    void portLost(const QString &reason);
    // The port has something to tell the user; it stays open.
    void portNotice(const QString &text);
    // A line for the session log about the channel the port's data goes on (see PortBackend).
    void channelNote(const QString &line);
    // Every byte that passes, for the status line and the session log: what was written with
    // the DTR level in force (handed to the port, maybe minutes before it goes), what went out
    // on the line with that level, what arrived with the DSR level at its arrival. What went
    // out is seen at the output's next look (every kOutputCheckMs, and before any arrival is
    // told): its first byte left at most `agoMs` ago, after the look before or its writing (or
    // as the backend that times the line reported, which may be a little ahead: see
    // arrivalAgoMs).
    void written(const QByteArray &bytes, bool dtr);
    void sent(const QByteArray &bytes, bool dtr, qint64 agoMs);
    void arrived(const QByteArray &bytes, bool dsr);
    // Bytes written that never went out: dropped on request, by closing the port or with a lost
    // device. Comes after the `sent` of what did go, before portClosed or portLost.
    void outputDropped(qint64 bytes);
    // The port opened, or was closed by the tool (a lost device raises portLost instead).
    void portOpened();
    void portClosed();
    void dtrChanged(bool raised);
    // DTR changed on the line, once the bytes written before the change had gone out.
    void lineDtrChanged(bool raised);
    // DSRHolding may have changed: the backend reported the line, or the first waiting byte now
    // came under another level than before. Known from the backend's reports, the arrivals and
    // what is taken, without a look at the line.
    void dsrChanged(bool holding);
    // The receive buffer was full and bytes were dropped; `total` counts them since opening.
    void bytesDropped(quint64 total);

private:
    // What the windows set, with the values a new control has.
    struct Properties {
        int16_t commPort = 1;
        QString settingsText = QStringLiteral("9600,n,8,1");
        LineSettings settings;
        int16_t rThreshold = 0;
        int16_t inputLen = 0;
        int32_t inputMode = comInputModeText;
        bool dtrEnable = true;
        int16_t commEvent = 0;
    };

    void onReceived(const QByteArray &bytes, bool dsr);
    void onDsrChanged(bool asserted);
    // Tells dsrChanged when DSRHolding changed, or whenever the backend reported the line.
    void noteDsr(bool lineChanged = false);
    void onLost(const QString &reason);
    bool releaseHeldBytes();
    // Enough waits for a receive event.
    bool eventDue() const;
    void raiseIfWaiting();
    void requestEvent();
    void deliverEvent();
    qsizetype waiting() const { return m_in.readable(); }
    QByteArray take(qsizetype count);
    void closePort(bool lost = false);
    void checkOutput();
    void releaseSent(qint64 bytes, qint64 since);
    void endOutput(qint64 dropped, bool lineStays);

    // Written and not yet seen gone, in order: bytes with their DTR level, or a DTR change.
    struct Outgoing {
        QByteArray bytes;
        bool dtr = false;
        bool isDtrChange = false;
        qint64 writtenAt = 0; // on m_clock, of its first byte
    };

    PortRegistry &m_registry;
    QPointer<PortBackend> m_backend;
    Properties m_props;
    ReceiveBuffer m_in;
    quint64 m_bytesTaken = 0;
    quint64 m_droppedBytes = 0;
    codepage::Decoder m_decoder;
    bool m_lineDsr = false; // the line's level as the backend last reported it
    bool m_noted = false;   // DSRHolding as dsrChanged last told it
    bool m_inHandler = false;
    bool m_eventPosted = false;
    bool m_eventPending = false;
    std::deque<Outgoing> m_outgoing;
    qint64 m_unconfirmed = 0;   // bytes in m_outgoing
    qint64 m_sentSinceOpen = 0; // told as sent since the port opened
    bool m_lineDtr = true;
    QTimer m_outputCheck;
    QElapsedTimer m_clock;
    qint64 m_lastLook = 0; // on m_clock: the output was last seen still waiting
};
