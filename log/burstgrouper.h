#pragma once

#include "log/logline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

// Groups the traffic of a serial control into the session log's bursts: bytes of one kind that
// follow each other within kGapMs make one burst, of at most kBytes; a longer burst goes on in
// the next. The session log and the packet view both take their lines from it.
class BurstGrouper : public QObject {
    Q_OBJECT

public:
    static constexpr int kGapMs = 50;
    static constexpr int kBytes = 32;

    // A burst that ended: when its first byte came, its kind, its bytes. Returns false to stop
    // taking the bytes at hand (the burst under way is then forgotten).
    using Sink = std::function<bool(qint64 start, logline::Kind kind, const QByteArray &bytes)>;

    BurstGrouper(std::function<qint64()> now, Sink sink, QObject *parent = nullptr);

    void take(logline::Kind kind, QByteArrayView bytes);
    // The burst under way ends now.
    void endBurst();
    // The burst under way is dropped, unwritten.
    void clear();
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

private:
    void onGap();

    std::function<qint64()> m_now;
    Sink m_sink;
    logline::Kind m_kind = logline::Kind::PayloadSent;
    QByteArray m_burst;
    qint64 m_burstStart = 0;
    QElapsedTimer m_sinceByte;
    QTimer m_gap;
};
