#pragma once

#include "log/logline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>

class MSComm;

// One burst of the session log: bytes of one kind, when the first of them passed, and how its
// text column joins the lines around it.
struct Burst {
    qint64 start = 0;
    logline::Kind kind = logline::Kind::PayloadSent;
    QByteArray bytes;
    // The text runs on from the direction's line before (that line was cut at kBytes, or by a
    // line about the port, with no pause between).
    bool continuesText = false;
    // The text ends with this line: a pause, a change of kind, bytes dropped, the port opening
    // or closing come next. A character's first byte left waiting then shows as ".".
    bool endsText = false;
};

// Groups the traffic of a serial control into the session log's bursts, each direction on its
// own: bytes of one kind that follow each other within kGapMs make one burst, of at most kBytes;
// a longer burst goes on in the next. A command and a reply end each other's burst. Bursts are
// handed on in the order they began on the line, a burst waiting while one of the other direction
// that began before it is still under way. The session log and the packet view both take their
// lines from it.
class BurstGrouper : public QObject {
    Q_OBJECT

public:
    static constexpr int kGapMs = 50;
    static constexpr int kBytes = 32;

    // A burst that ended. Returns false to stop taking the bytes at hand (the bursts under way
    // are then forgotten).
    using Sink = std::function<bool(const Burst &burst)>;

    BurstGrouper(std::function<qint64()> now, Sink sink, QObject *parent = nullptr);

    // Bytes that passed the line at `at` (milliseconds since the epoch, on the clock given).
    void take(logline::Kind kind, QByteArrayView bytes, qint64 at);
    void take(logline::Kind kind, QByteArrayView bytes) { take(kind, bytes, m_now()); }
    // What passes this serial control, each way, by its DTR or DSR level; what is sent is
    // stamped when it left. Bytes dropped end the sending direction's text, the port's opening,
    // closing and loss end both.
    void follow(MSComm &comm);
    // While off, what follow() sees is let pass untouched (a session log that is not written).
    void setFollowing(bool following) { m_following = following; }
    // The bursts under way end now (a line about the port comes next); their text runs on.
    void endBurst();
    // The direction's burst under way ends now and its text with it.
    void endText(bool sending);
    // The bursts under way and waiting are dropped, unwritten.
    void clear();
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    qint64 now() const { return m_now(); }

private:
    // One direction: what is sent, what is received.
    struct Side {
        Burst burst;
        bool open = false;
        quint64 order = 0;        // when the burst under way began, among all bursts
        bool continuable = false; // the last burst ended without ending its text
        logline::Kind lastKind = logline::Kind::PayloadSent;
        QElapsedTimer sinceByte;
    };
    struct Ended {
        quint64 order;
        Burst burst;
    };

    static int sideOf(logline::Kind kind);
    static bool isExchange(logline::Kind kind);
    void finish(Side &side, bool endsText);
    // Hands on the ended bursts that no burst under way began before; false when the sink
    // refused one.
    bool release();
    void onGap();

    std::function<qint64()> m_now;
    Sink m_sink;
    Side m_sides[2];
    std::deque<Ended> m_ended; // in the order the bursts began
    quint64 m_nextOrder = 0;
    qint64 m_lastHanded = 0; // the start of the last burst handed on
    QTimer m_gap;
    bool m_following = true;
};
