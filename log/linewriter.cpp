/*
 * Formats bursts and events with one shared clock and one decoder per direction, whose state
 * carries a split character from one call to the next.
 */
#include "log/linewriter.h"

void LineWriter::appendTraffic(QByteArray &out, const Burst &burst) {
    // Commands also take index 1, but logline::appendTraffic returns before it touches their
    // decoder.
    codepage::Decoder &text = m_text[burst.kind == logline::Kind::PayloadSent ? 0 : 1];
    if (logline::showsText(burst.kind) && !burst.continuesText)
        text.reset();
    logline::appendTraffic(out, m_clock, burst.start, burst.kind, burst.bytes, &text,
                           burst.endsText);
}

void LineWriter::appendEvent(QByteArray &out, qint64 msecsSinceEpoch, const QString &text) {
    logline::appendEvent(out, m_clock, msecsSinceEpoch, text);
}
