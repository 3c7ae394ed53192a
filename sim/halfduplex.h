#pragma once

#include <QString>
#include <deque>
#include <vector>

// The air as a half-duplex module's receiver has it: it hears nothing while it sends, and two
// bursts on its frequency that overlap in time at it are both lost there (a collision). Times
// are the receiver's steady clock: a burst heard is on the air here over the last of its air
// time before it is due. It keeps what could still overlap a burst to come, at most kKept of
// each kind.
class HalfDuplex {
public:
    static constexpr int kKept = 2048;

    struct Hearing {
        bool deaf = false;     // it came while this module was sending
        bool collided = false; // it overlapped another's burst
        // Bursts held for handing over that it collided with: lost too.
        std::vector<quint64> alsoLost;
    };

    void clear();
    // This module's own burst on the air over [startUs, endUs): the held bursts it makes it deaf
    // to, lost.
    std::vector<quint64> sending(qint64 startUs, qint64 endUs);
    // A burst on the frequency over [startUs, endUs) from `peer`, by `id`, held for handing over
    // when `held` (one to another module is on the air all the same).
    Hearing hearing(qint64 startUs, qint64 endUs, const QString &peer, quint64 id, bool held);
    // Forgets what ended before `beforeUs`: nothing to come can overlap it.
    void forget(qint64 beforeUs);

private:
    struct OnAir {
        qint64 startUs = 0;
        qint64 endUs = 0;
        QString peer;
        quint64 id = 0;
        bool held = false;
    };

    std::deque<OnAir> m_sent;  // its own, in their order
    std::deque<OnAir> m_heard; // in the order heard
};
