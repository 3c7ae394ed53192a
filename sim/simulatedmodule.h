#pragma once

#include "serial/portbackend.h"
#include "sim/radiolink.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

// A radio data module on the other end of the line, for showing and testing the tool without
// hardware. It tells payload from commands by DTR, as the real module does: bytes written while
// DTR is low go over its radio link (a peer that sends them back, unless it is given another);
// bytes written while DTR is high are commands. Both ways the line runs at the opened baud
// rate, 10 bits a byte (any rate from 1 up): what the tool writes waits, as in the PC's UART,
// until it has come over the line, in order, a DTR change behind the bytes written before it;
// what still waits is pendingOutput and can be dropped. A query written behind a payload is
// therefore answered only once the payload has gone. Payload goes on the air in packets (see
// kAirPacketBytes). Replies come with DSR asserted for exactly their bytes, over the same line at
// the same pace, from kReplyMs after the last byte of the command that asked for them.
//
// Each way the line keeps its pace on the module's clock however late its timers fire: a byte
// that follows another without a pause ends one byte time after it, not one byte time after the
// look that found the other, so over any length of run the bytes over the line by a time are what
// the baud rate gives. The module keeps only what is on its way; what passed it is told
// (tookFromTool, received) and forgotten.
//
// Commands (every frame begins with 0xD7):
//   D7 EF  frequency:           D7 EF t2 t1 t0 r2 r1 r0  (BCD kHz, 433.000 MHz is 43 30 00)
//   D7 F4  identity address:    D7 F4 12 34 (the link's)
//   D7 E3  destination address: D7 E3 56 78 (the link's)
//   D7 EC  software version:    D7 EC "SIM-1.00"
//   D7 F1 t2 t1 t0 r2 r1 r0     sets both frequencies (BCD, as the frequency reply gives them):
//                               D7 FA when set, D7 FF outside 400.000 to 480.000 MHz or not BCD,
//                               D7 F7 when off the 25 kHz raster (the PLL cannot lock)
//   any other code              D7 15 code: a reply the tool does not know
// Shortly after the port opens the module reports D7 FD (started). A frame cut short is dropped
// after a silence of kFrameSilenceBytes character times on the line; the next frame is answered
// as usual.
class SimulatedModule : public PortBackend {
    Q_OBJECT

public:
    static constexpr int kStartedReportMs = 300;
    static constexpr int kDsrHoldMs = 30;
    // From a command's last byte on the line to its reply's first.
    static constexpr int kReplyMs = 2;
    // Payload goes on the air in packets of this many bytes, or fewer when the line pauses.
    static constexpr qsizetype kAirPacketBytes = 64;
    static constexpr int kFrameSilenceBytes = 4;
    // Below this the host's own scheduling would look like silence.
    static constexpr qint64 kMinFrameSilenceUs = 2000;

    explicit SimulatedModule(QObject *parent = nullptr);
    // `name` is the target that reaches it ("sim:AIR"), so that the registry keeps it.
    SimulatedModule(std::unique_ptr<RadioLink> link, QString name, QObject *parent = nullptr);
    ~SimulatedModule() override;

    QString name() const override { return m_name; }
    QString statusName() const override {
        return m_statusName.isEmpty() ? PortBackend::statusName() : m_statusName;
    }
    // What the status line shows of it (its channel's faults in words, a password hidden).
    void setStatusName(QString text) { m_statusName = std::move(text); }
    std::optional<CommError> open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override;
    void setDtr(bool raised) override { m_dtr = raised; }
    bool dsr() const override { return m_dsr; }
    qint64 pendingOutput() const override { return m_linePending; }
    qint64 dropPendingOutput() override;

    QByteArray frequency() const { return m_frequency; }
    RadioLink *link() const { return m_link.get(); }
    // Microseconds on the module's clock, which paces the line both ways: a steady clock of its
    // own unless a test sets another (set it before opening; it must never go back).
    void setClock(std::function<qint64()> nowUs) { m_now = std::move(nowUs); }

signals:
    // Bytes that came over the line from the tool, with the DTR level they were written with.
    void tookFromTool(const QByteArray &bytes, bool dtrRaised);

private:
    // To the tool: a piece of payload heard or a reply, not sent before notBeforeUs.
    struct Segment {
        QByteArray bytes;
        bool dsr = false;
        qint64 notBeforeUs = 0;
    };

    // From the tool: written and not yet over the line, with the DTR level it was written with.
    // Its first byte is byte runOffset of a run of bytes back to back from runStartUs.
    struct Written {
        QByteArray bytes;
        bool dtr = false;
        qint64 runStartUs = 0;
        qint64 runOffset = 0;
    };

    void queue(const QByteArray &bytes, bool dsr, qint64 notBeforeUs);
    // Forgets every byte on its way, both ways, as the port's opening and closing do.
    void dropLine();
    void takeFromLine();
    void lookAtLine(qint64 now);
    void take(const QByteArray &bytes, bool dtr, qint64 runStartUs, qint64 runOffset);
    void flushRadio();
    void tick();
    void schedule();
    // Answers the whole frames that wait, as from `atUs`.
    void runCommands(qint64 atUs);
    QByteArray setFrequency(const QByteArray &bcd);
    void hear(const QByteArray &payload);
    // The time `bytes` take on the line at the opened rate, rounded up, and the whole bytes that
    // come over it in `us`: no byte time that rounds to zero at a high rate, no overflow however
    // long the run.
    qint64 lineUs(qint64 bytes) const;
    qint64 bytesIn(qint64 us) const;
    qint64 nowUs() const { return m_now(); }
    // When the last byte handed to the tool ended (or the line was last made free).
    qint64 outFreeUs() const { return m_outRunStartUs + lineUs(m_outRunBytes); }

    bool m_open = false;
    bool m_dtr = false;
    bool m_dsr = false;
    qint64 m_baud = 1200;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    // To the tool: bytes back to back since m_outRunStartUs, the front segment begun or not.
    QTimer m_timer;
    std::deque<Segment> m_out;
    bool m_segmentBegun = false;
    qsizetype m_segmentSent = 0;
    qint64 m_outRunStartUs = 0;
    qint64 m_outRunBytes = 0;
    qint64 m_dsrDropAtUs = -1;
    // From the tool: the run the last written byte belongs to.
    QTimer m_lineTimer;
    std::deque<Written> m_line;
    qint64 m_linePending = 0;
    qint64 m_inRunStartUs = 0;
    qint64 m_inRunBytes = 0;
    QByteArray m_commands;
    qint64 m_commandsEndUs = 0; // when the last command byte came over the line
    QByteArray m_radio;         // payload taken, for the next packet on the air
    QByteArray m_frequency;
    std::unique_ptr<RadioLink> m_link;
    QString m_name;
    QString m_statusName;
};
