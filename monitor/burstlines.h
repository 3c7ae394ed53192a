#pragma once

#include "log/burstgrouper.h"
#include "log/logline.h"
#include "text/codepage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>

class MSComm;

// Every burst that passes a serial control, both ways, as the session log's traffic lines
// (logline): bytes of one kind that follow each other within the log's burst gap make one line,
// of at most its burst length; a longer burst goes on in the next line. Made only while the
// packet view is open, so it costs nothing while that is closed.
class BurstLines : public QObject {
    Q_OBJECT

public:
    explicit BurstLines(MSComm &comm, QObject *parent = nullptr);
    // The burst under way ends now (its line is given at once).
    void endBurst() { m_bursts.endBurst(); }

signals:
    void line(const QString &text);

private:
    void lineOf(qint64 start, logline::Kind kind, const QByteArray &bytes);

    logline::Clock m_clock;
    codepage::Decoder m_text[2]; // the text streams of payload sent and received
    QByteArray m_line;
    BurstGrouper m_bursts; // last: its lines use the members above
};
