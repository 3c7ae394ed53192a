#pragma once

#include "forms/demo/logic/receivetaken.h"
#include "forms/demo/logic/sendprogress.h"
#include "forms/demo/logic/statustext.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class MSComm;

// The status line's facts, kept from what the serial control passes (the counts since the port
// last opened), and its text handed out only when it changed: the port and its lines within a
// tenth of a second, counts and a send's progress at most four times a second (they change with
// every burst; redrawn more often they cost more than they tell). Nothing runs while nothing
// happens, except that a send under way is looked at until its last byte is out. A refresh that
// is nearly due comes early with a redraw of the receive area (catchUp).
class StatusLine : public QObject {
    Q_OBJECT

public:
    // No change follows the one before sooner than this.
    static constexpr int kIntervalMs = 100;
    // Nor sooner than this when only counts or the progress changed.
    static constexpr int kCountsIntervalMs = 250;
    // A refresh due within this comes with a view's redraw (catchUp).
    static constexpr int kCatchUpMs = 50;

    explicit StatusLine(MSComm &comm, QObject *parent = nullptr);

    // Back to no counts and no send, as a new window starts.
    void reset();
    // What the receive dispatcher or the reply parser's flush took, as they tell it: they alone
    // know what the bytes were taken as.
    void addTaken(const ReceiveTaken &taken);
    // Whether a send still has bytes that have not gone out (payload written while DTR was low
    // is a send's; a send written while one runs joins it).
    bool isSending() const { return m_progress.running(); }
    // Payload to be written later joins the send now (the rest of a file): see SendProgress.
    void awaitPayload(qint64 bytes);
    // Drops what has not gone out, and what was awaited; returns the send's progress as it ended.
    SendProgress stopSend();
    // What was awaited will never come (a file that could not be read on): dropped, untold.
    void dropAwaited();
    // The port closed or was lost: what was awaited will not come, and the send it cut is told
    // (sendCut) before this returns. Runs on the port's own signals too; a second call finds
    // nothing left to cut.
    void portEnded();
    // The send that runs, or the one that ran last, as it ended.
    const SendProgress &progress() const { return m_progress; }

    // A view redraws now: a refresh due within kCatchUpMs comes at once, so that the window
    // paints both in one pass rather than one after the other.
    void catchUp();

    QString text() const { return m_shown; }
    const StatusFacts &facts() const { return m_facts; }
    // A refresh is due: false while nothing changes.
    bool pacing() const { return m_timer.isActive(); }
    // In how many milliseconds the due refresh comes; -1: none is due.
    int dueInMs() const { return m_timer.remainingTime(); }

signals:
    void textChanged(const QString &text);
    // A send ended with bytes dropped: stopped, or cut by the port's closing or loss.
    void sendCut(const SendProgress &ended);

private:
    enum class Change { State, Counts };
    void touch(Change change = Change::State);
    // A cut with nothing waiting at the device still drops what was awaited.
    void cutAwaited();
    void refresh();

    MSComm &m_comm;
    StatusFacts m_facts;
    SendProgress m_progress;
    quint64 m_sent = 0; // payload bytes gone out on the line since the port opened
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
    QString m_shown;
};
