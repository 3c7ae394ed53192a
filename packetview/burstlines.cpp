/*
 * Formats each burst as it ends and emits it as one line, without queueing.
 */
#include "packetview/burstlines.h"

BurstLines::BurstLines(MSComm &comm, QObject *parent)
    : QObject(parent), m_bursts([] { return QDateTime::currentMSecsSinceEpoch(); },
                                [this](const Burst &burst) {
                                    m_line.truncate(0);
                                    m_writer.appendTraffic(m_line, burst);
                                    emit line(QString::fromUtf8(m_line));
                                    // Never refuses a burst, since false would make the grouper
                                    // forget those under way.
                                    return true;
                                }) {
    m_bursts.follow(comm);
}
