#pragma once

#include "sim/addressbook.h"
#include "sim/airmessage.h"

#include <QObject>
#include <QString>
#include <optional>

// One module's end of a simulated radio channel: whatever carries the bursts among the modules
// on it (the session bus, an MQTT broker). No module serves the others: each comes and goes on
// its own, and the engine relays.
class AirChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString name() const = 0;
    // Joins, asking for these addresses (either may be absent); joined() tells which it got.
    virtual void join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) = 0;
    virtual void leave() = 0;
    // A burst to every other module on the channel.
    virtual void send(const AirMessage &burst) = 0;
    // Whether the module is on its own: no engine to reach, for now or for good.
    virtual bool alone() const = 0;
    // Whether every module on it reads the same steady clock (one machine's).
    virtual bool sharesClock() const { return false; }

signals:
    void joined(const addressbook::Addresses &addresses);
    void heard(const AirMessage &burst);
    // The channel could not be reached or kept, or the engine refuses what the module needs: once
    // each time, with what failed and what becomes of the module's bursts meanwhile.
    void lost(const QString &why);
    // Reached again after lost(): what became of the bursts sent meanwhile.
    void back(const QString &summary);
    // Bursts the module sends are being dropped (what it holds is full), with the bound.
    void overflowed(const QString &text);
    // A module that was on the channel has gone: what was kept of it may be forgotten, at once,
    // or first of all when it may come back (over a break, in a session the engine keeps).
    void peerLeft(const QString &peer, bool mayReturn);
    // A message turned away before it was read (larger than any burst), and why.
    void refused(const QString &why);
};
