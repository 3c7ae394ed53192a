#pragma once

#include "log/burstgrouper.h"
#include "log/logline.h"
#include "text/codepage.h"

#include <QByteArray>
#include <QString>

// Puts bursts and events into the session log's lines (logline), the same for the log's file
// and the packet view: the clock, and each direction's text stream, which runs on from a line
// into the next only as the burst says (a line cut at its length, with nothing between).
class LineWriter {
public:
    void appendTraffic(QByteArray &out, const Burst &burst);
    void appendEvent(QByteArray &out, qint64 msecsSinceEpoch, const QString &text);

private:
    logline::Clock m_clock;
    codepage::Decoder m_text[2]; // the text streams of payload sent and received
};
