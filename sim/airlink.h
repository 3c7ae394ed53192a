#pragma once

#include "sim/addressbook.h"
#include "sim/airchannel.h"
#include "sim/airoptions.h"
#include "sim/gilbertelliott.h"
#include "sim/halfduplex.h"
#include "sim/radiolink.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTimer>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

// A module's radio on a shared channel. A burst takes the air for 10 bits a byte at the
// sender's baud rate (bursts from one module follow each other), plus the delay of the options;
// the share of bursts that the loss option gives never arrive, or with the fade option those
// the fading channel's state loses when they go on the air (gilbertelliott: the sender decides,
// lostBursts counts them). With the ber option the sender flips bits of the bursts as they go
// (biterrors; damagedBursts counts the bursts), and with the jitter option it adds a drawn delay
// to each, never so much that a burst would come before the one sent ahead of it unless the
// reorder option lets it. With the duplex option half, the receiver decides (halfduplex): a
// module hears nothing while it sends, and two bursts that overlap at it are both lost there
// (deafBursts, collidedBursts). A burst reaches the modules whose
// identity is its destination (FFFF: every module) and whose receive frequency is the sender's
// transmit frequency.
//
// The sender puts a burst on the channel when it goes on the air, with its baud rate and that
// time on its steady clock; the receiver hands it over when it has been on the air for its time
// and the delay. The receiver reads the sender's clock by the least difference between a burst's
// arrival and its sending time it has seen from that sender: only the clocks' rates need agree.
// One burst lowers that estimate by at most kMaxClockStepUs, and whatever the estimate, a burst
// is held no longer than its own air time and delay after it arrived: a sending time that another
// program forged moves the sender's timing a little, never holds its bursts back. On a channel
// of one machine (the session bus) a burst sent after it arrived is forged, and turned away.
//
// A burst heard is checked against what a module sends (burstcheck): one that no module could
// have sent is turned away, counted (rejectedBursts) and told once each time the module comes on
// the air. What it keeps of each sender (keyed by the engine's connection, not by the identity a
// burst claims) it forgets when the sender leaves (first of all, when the engine says it may come
// back), and it keeps at most kMaxSenders, forgetting the one heard from longest ago.
//
// Either side holds at most kMaxHeldBursts, and the receiver at most kMaxHeldBytes of payload; a
// burst beyond that is dropped and counted. Its notices pass on what the channel tells, each
// time: that it was lost (and what becomes of the bursts meanwhile), that it is back (with what
// was sent and dropped), that bursts are being dropped; and that bursts were dropped here (once
// each time the module comes on the air).
class AirLink : public RadioLink {
    Q_OBJECT

public:
    static constexpr int kMaxHeldBursts = 1024;
    static constexpr qint64 kMaxHeldBytes = qint64(8) * 1024 * 1024;
    static constexpr int kMaxSenders = 256;
    static constexpr qint64 kMaxClockStepUs = 100'000;
    // On a channel of one machine's clock, how far a burst's sending time may be after its
    // arrival (the clock read on two threads).
    static constexpr qint64 kSameClockSlackUs = 1'000'000;
    // Sending times kept of each sender, by which a burst delivered again is known.
    static constexpr int kRecentSendTimes = 1024;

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
    const AirChannel &channel() const { return *m_channel; }
    // Bursts dropped since the module came on the air: sent faster than the air carries them, or
    // heard faster than this module takes them.
    qint64 droppedBursts() const { return m_dropped; }
    // Bursts heard since the module came on the air that no module could have sent.
    qint64 rejectedBursts() const { return m_rejected; }
    // Senders it keeps a clock and an order for.
    int knownSenders() const { return int(m_senders.size()); }
    // Payload heard and not yet handed over.
    qint64 heldBytes() const { return m_heldBytes; }
    // Bursts it put on the channel since it came on the air.
    qint64 sentBursts() const { return m_sent; }
    // Bursts it sent since it came on the air that no module hears (loss=, fade=).
    qint64 lostBursts() const { return m_lost; }
    // Bursts it sent since it came on the air with bits flipped by ber=.
    qint64 damagedBursts() const { return m_damaged; }
    // Half duplex, bursts for this module since it came on the air that it did not hear because
    // it was sending, and those it lost in collisions with another burst.
    qint64 deafBursts() const { return m_deaf; }
    qint64 collidedBursts() const { return m_collided; }

    // Microseconds on the steady clock that every process of the machine shares.
    static qint64 steadyUs();

private:
    struct Outgoing {
        QByteArray payload;
        QByteArray frequency; // the transmit frequency it went on the air with
        qint64 startUs = 0;
        uint32_t delayMs = 0; // the delay option's and the jitter drawn for it
    };
    struct Incoming {
        QByteArray payload;
        quint64 id = 0; // by which half duplex loses it
    };
    struct Sender {
        qint64 clockOffsetUs = 0; // least arrival time less sending time seen
        qint64 lastDueUs = 0;
        // When the last burst it held was due on its sender's clock: one due no earlier there
        // comes after it here.
        qint64 lastSentDueUs = std::numeric_limits<qint64>::max();
        qint64 heardUs = 0;
        qint64 latestSentUs = -1;
        std::vector<qint64> recentSentUs; // a ring of kRecentSendTimes
        size_t nextRecent = 0;

        // Whether a burst sent at `sentUs` was heard before; it is from now on.
        bool heardBefore(qint64 sentUs);
    };

    void onJoined(const addressbook::Addresses &addresses);
    void onHeard(const AirMessage &burst);
    void onLost(const QString &why);
    void reject(const QString &why);
    Sender &senderOf(const QString &peer, qint64 nowUs, bool &isNew);
    // Whether a burst that goes on the air at `startUs` is lost to the loss or the fade.
    bool lost(qint64 startUs);
    // The delay of a burst on the air from `startUs` to `endUs`: the option's, and jitter.
    uint32_t delayFor(qint64 endUs);
    void drop();
    bool lostOnHalfDuplex(const AirMessage &burst, qint64 dueUs, bool addressed);
    bool loseHeld(quint64 id);
    void sendDue();
    void handDue();
    void schedule();

    AirOptions m_options;
    std::unique_ptr<AirChannel> m_channel;
    QRandomGenerator m_seeded;
    QRandomGenerator m_fadeDraws;
    std::optional<GilbertElliott> m_fade;
    qint64 m_lost = 0;
    QRandomGenerator m_bitDraws;
    qint64 m_damaged = 0;
    QRandomGenerator m_jitterDraws;
    qint64 m_lastDueUs = 0; // of the last burst sent, on this clock
    bool m_on = false;
    bool m_droppedSaid = false;
    qint64 m_dropped = 0;
    qint64 m_sent = 0;
    int m_baud = 1200;
    QByteArray m_frequency = QByteArray::fromHex("433000433000");
    std::optional<addressbook::Addresses> m_addresses;
    QTimer m_sendTimer;
    QTimer m_handTimer;
    qint64 m_airFreeUs = 0;
    std::deque<Outgoing> m_outgoing;
    std::multimap<qint64, Incoming> m_incoming; // by when it is due
    qint64 m_heldBytes = 0;                     // of m_incoming
    HalfDuplex m_halfDuplex;
    quint64 m_heardCount = 0;
    qint64 m_deaf = 0;
    qint64 m_collided = 0;
    bool m_rejectedSaid = false;
    qint64 m_rejected = 0;
    QHash<QString, Sender> m_senders; // by the channel's peer
};
