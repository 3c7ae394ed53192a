#pragma once

#include "log/burstgrouper.h"
#include "log/linewriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>

class MSComm;

// Every burst that passes a serial control, both ways, as the session log's traffic lines, from
// the log's own grouping (BurstGrouper) and writing (LineWriter). Made only while the packet view
// is open, so it costs nothing while that is closed.
class BurstLines : public QObject {
    Q_OBJECT

public:
    explicit BurstLines(MSComm &comm, QObject *parent = nullptr);
    // The bursts under way end now (their lines are given at once).
    void endBurst() { m_bursts.endBurst(); }
    // Where the lines' times come from, as the session log's.
    void setClock(std::function<qint64()> clock) { m_bursts.setClock(std::move(clock)); }

signals:
    void line(const QString &text);

private:
    LineWriter m_writer;
    QByteArray m_line;
    BurstGrouper m_bursts; // last: its lines use the members above
};
