#pragma once

#include "serial/portbackend.h"
#include "sim/radiolink.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <memory>

// A radio data module on the other end of the line, for showing and testing the tool without
// hardware. It tells payload from commands by DTR, as the real module does: bytes written while
// DTR is low go over its radio link (a peer that sends them back, unless it is given another);
// bytes written while DTR is high are commands. Both ways the line runs at the opened baud
// rate, 10 bits a byte (any rate from 1 up): what the tool writes waits, as in the PC's UART,
// until it has come over the line, in order, a DTR change behind the bytes written before it;
// what still waits is pendingOutput and can be dropped. A query written behind a payload is
// therefore answered only once the payload has gone. Payload goes on the air in packets (see
// kAirPacketBytes). Replies come with DSR asserted for exactly their bytes.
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
    // From a command's last byte on the line to its reply.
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
    std::optional<CommError> open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &bytes) override;
    void setDtr(bool raised) override { m_dtr = raised; }
    bool dsr() const override { return m_dsr; }
    qint64 pendingOutput() const override { return m_linePending; }
    qint64 dropPendingOutput() override;

    QByteArray frequency() const { return m_frequency; }
    // The module's own record of the line since it was made: what it took from the tool by the
    // DTR level it took it with, and what it handed to the tool by the DSR level it sent with.
    QByteArray takenFromTool(bool dtrRaised) const { return m_taken[dtrRaised ? 1 : 0]; }
    QByteArray handedToTool(bool dsr) const { return m_handed[dsr ? 1 : 0]; }
    RadioLink *link() const { return m_link.get(); }

private:
    struct Segment {
        QByteArray bytes;
        bool dsr = false;
        qint64 notBeforeMs = 0; // on the module's clock
    };

    // Written and not yet over the line, with the DTR level it was written with.
    struct Written {
        QByteArray bytes;
        bool dtr = false;
    };

    void queue(const QByteArray &bytes, bool dsr, qint64 delayMs);
    // Forgets every byte on its way, both ways, as the port's opening and closing do.
    void dropLine();
    void takeFromLine();
    void take(const QByteArray &bytes, bool dtr, qint64 endUs);
    void flushRadio();
    void tick();
    void schedule();
    void runCommands();
    QByteArray setFrequency(const QByteArray &bcd);
    void hear(const QByteArray &payload);
    // The time `bytes` take on the line at the opened rate, rounded up, and the whole bytes that
    // come over it in `us`: no byte time that rounds to zero at a high rate.
    qint64 lineUs(qint64 bytes) const;
    qint64 bytesIn(qint64 us) const;
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    bool m_open = false;
    bool m_dtr = false;
    bool m_dsr = false;
    qint64 m_baud = 1200;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Segment> m_out;
    std::deque<Written> m_line;
    qint64 m_linePending = 0;
    qint64 m_lineStartUs = -1; // when the first byte of m_line began on the line
    qint64 m_lineTaken = 0;    // bytes of m_line's front taken since m_lineStartUs
    QTimer m_lineTimer;
    qint64 m_segmentStartUs = -1;
    qsizetype m_segmentSent = 0;
    qint64 m_dsrDropAtUs = -1;
    QByteArray m_commands;
    qint64 m_commandsEndUs = 0; // when the last command byte came over the line
    QByteArray m_radio;         // payload taken, for the next packet on the air
    QByteArray m_frequency;
    std::unique_ptr<RadioLink> m_link;
    QString m_name;
    QByteArray m_taken[2];
    QByteArray m_handed[2];
};
