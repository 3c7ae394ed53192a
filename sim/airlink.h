#pragma once

#include "sim/addressbook.h"
#include "sim/airchannel.h"
#include "sim/airoptions.h"
#include "sim/radiolink.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <deque>

// A module's radio on a shared channel. A burst takes the air for 10 bits a byte at the
// sender's baud rate (bursts from one module follow each other), plus the delay of the options;
// the share of bursts that the loss option gives never arrive. A burst reaches the modules whose
// identity is its destination (FFFF: every module) and whose receive frequency is the sender's
// transmit frequency.
//
// Its notices tell where the channel lives when not in the usual place, and that it was lost
// (once each time the module comes on the air).
class AirLink : public RadioLink {
    Q_OBJECT

public:
    explicit AirLink(const AirOptions &options, QObject *parent = nullptr);
    ~AirLink() override;

    void powerOn(int baud) override;
    void powerOff() override;
    void tune(const QByteArray &frequency) override { m_frequency = frequency; }
    void transmit(const QByteArray &payload) override;
    bool ready() const override { return m_addresses.has_value(); }
    uint16_t identity() const override;
    uint16_t destination() const override;

    const AirOptions &options() const { return m_options; }
    const AirChannel &channel() const { return m_channel; }

private:
    struct Pending {
        QByteArray payload;
        QByteArray frequency; // the transmit frequency it went on the air with
        qint64 dueUs = 0;
    };

    void onJoined(const addressbook::Addresses &addresses);
    void onHeard(const AirMessage &burst);
    void onLost(const QString &why);
    void sendDue();
    void schedule();
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    AirOptions m_options;
    AirChannel m_channel;
    bool m_on = false;
    bool m_lostSaid = false;
    int m_baud = 1200;
    QByteArray m_frequency = QByteArray::fromHex("433000433000");
    std::optional<addressbook::Addresses> m_addresses;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_airFreeUs = 0;
    std::deque<Pending> m_pending;
    QRandomGenerator m_lossDraws;
};
