/*
 * Turns the bytes a serial control sends and receives into one text line for each burst. The
 * control's signals feed the grouper, whose sink formats the line and emits it. Payload sent and
 * payload received have a decoder each, so a character split between two bursts still comes out
 * whole.
 */
#include "monitor/burstlines.h"

#include "serial/mscomm.h"

BurstLines::BurstLines(MSComm &comm, QObject *parent)
    : QObject(parent), m_bursts([] { return QDateTime::currentMSecsSinceEpoch(); },
                                [this](qint64 start, logline::Kind kind, const QByteArray &bytes) {
                                    lineOf(start, kind, bytes);
                                    // There is no file to fail here, so the grouper is told to go
                                    // on.
                                    return true;
                                }) {
    using logline::Kind;
    connect(&comm, &MSComm::sent, this, [this](const QByteArray &bytes, bool dtr) {
        m_bursts.take(dtr ? Kind::CommandSent : Kind::PayloadSent, bytes);
    });
    connect(&comm, &MSComm::arrived, this, [this](const QByteArray &bytes, bool dsr) {
        m_bursts.take(dsr ? Kind::ReplyReceived : Kind::PayloadReceived, bytes);
    });
}

void BurstLines::lineOf(qint64 start, logline::Kind kind, const QByteArray &bytes) {
    m_line.truncate(0);
    // As the session log: each direction's text runs on from its line before.
    logline::appendTraffic(m_line, m_clock, start, kind, bytes,
                           &m_text[kind == logline::Kind::PayloadSent ? 0 : 1]);
    emit line(QString::fromUtf8(m_line));
}
