#pragma once

#include "log/burstgrouper.h"
#include "log/fileidentity.h"
#include "log/linewriter.h"
#include "log/logline.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class MSComm;

// The session log: every byte that passes the serial control, both ways, with what it was, and
// the port's and DTR's changes, one line each (see logline.h), in the order they happened on the
// line. What the tool writes is logged as it goes out on the line. The bursts (BurstGrouper)
// wait as they ended and are put into lines all together (LineWriter), away from the arrivals
// that brought them, when they reach the file: at least once a second, sooner when many wait. A
// write that fails, or a file that was removed, ends the log with one failed() and leaves the
// tool running.
class SessionLog : public QObject {
    Q_OBJECT

public:
    static constexpr int kBurstGapMs = BurstGrouper::kGapMs;
    static constexpr int kBurstBytes = BurstGrouper::kBytes;
    static constexpr int kFlushMs = 1000;
    static constexpr qsizetype kWriteBytes =
        qsizetype{16} * 1024; // of bursts waiting to be written

    explicit SessionLog(QObject *parent = nullptr);
    ~SessionLog() override;

    // Appends to the file, creating it, as outputfile::open opens it (never through a link
    // another user planted in /tmp, only a regular file); the reason in Chinese when it cannot be
    // opened. A write that does not fit leaves the file ending on a whole line.
    std::optional<QString> start(const QString &path);
    void stop();
    bool active() const { return m_file.isOpen(); }
    QString path() const { return m_path; }

    void traffic(logline::Kind kind, QByteArrayView bytes);
    // A line of its own: the port opened, closed or lost, DTR changed, logging began or ended.
    // It comes after the bursts under way, which end.
    void note(const QString &text);
    // Logs what passes this serial control, its port's opening, closing and loss, and DTR.
    void follow(MSComm &comm);
    // Where the lines' times come from, in milliseconds since the epoch; the system clock unless
    // a test sets another.
    void setClock(std::function<qint64()> clock) {
        m_now = clock;
        m_bursts.setClock(std::move(clock));
    }

signals:
    void failed(const QString &message);

private:
    void lineWritten(qsizetype bytes);
    bool writeOut();
    void flush();
    void fail(const QString &reason);
    bool fileStillThere() const;
    // "COM2 /dev/ttyUSB0 1200,n,8,1 DTR 高" for the port as open now.
    QString portDescription() const;

    QFile m_file;
    QString m_path;
    std::function<qint64()> m_now;
    LineWriter m_writer;
    // An ended burst, or an event line.
    struct Waiting {
        qint64 at = 0;
        std::optional<Burst> burst;
        QString event;
    };
    std::vector<Waiting> m_waiting;
    qsizetype m_waitingBytes = 0;
    QByteArray m_out; // the lines of the waiting bursts, as they go to the file
    QPointer<MSComm> m_comm;
    BurstGrouper m_bursts;
    QTimer m_flush;
    FileIdentity m_identity;
};
