#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>

// Where a simulated module's payload goes once it has come over the serial line, and where the
// payload it hears comes from: a peer that sends it back, or a channel shared with other modules.
class RadioLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The module's port opened at `baud` (the module is on the air) or closed (off it).
    virtual void powerOn(int baud) = 0;
    virtual void powerOff() = 0;
    // Both frequencies as the frequency reply gives them: t2 t1 t0 r2 r1 r0, BCD kHz.
    virtual void tune(const QByteArray &frequency) = 0;
    // One burst of payload, as the module took it from the line.
    virtual void transmit(const QByteArray &payload) = 0;
    // False while the link waits to learn its addresses (a channel gives them on joining).
    virtual bool ready() const { return true; }
    virtual uint16_t identity() const = 0;
    virtual uint16_t destination() const = 0;

signals:
    // Payload heard over the air, for the module to hand to the tool.
    void heard(const QByteArray &payload);
    void becameReady();
    // For the user, through the module's port: the link keeps working, in a lesser way.
    void notice(const QString &text);
    // A line for the session log about the channel the link is on: lost, back, dropping.
    void channelNote(const QString &line);
};
