#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include "text/codepage.h"

// The lines of the session log, in UTF-8. Each line starts with the local time to the
// millisecond and one word that says what the line is:
//   2026-12-22 08:31:05.123 发数据 5 41:42:43:0D:0A: |ABC..|
// Traffic lines give the byte count and the bytes as hex groups. Payload lines add, between
// bars, their text in code page 936 with "." for every byte that shows nothing printable; the
// text of each direction runs on from line to line while its bytes follow each other (see
// LineWriter), so a character whose two bytes fall into two lines shows, whole, in the line of
// its second byte. Commands and replies are binary frames whose
// bytes read as text would mean nothing: their lines give the hex groups alone. The log writes
// lines while bytes arrive, so they are put together byte by byte into one buffer.
namespace logline {

enum class Kind {
    PayloadSent,     // written while DTR was low
    CommandSent,     // written while DTR was high
    PayloadReceived, // arrived while DSR was not asserted
    ReplyReceived,   // arrived while DSR was asserted
};

// The local date and time of the last second asked for, so that a line costs no date sums.
class Clock {
public:
    // "2026-12-22 08:31:05.123" for milliseconds since the epoch.
    void append(QByteArray &out, qint64 msecsSinceEpoch);

private:
    qint64 m_second = -1;
    QByteArray m_prefix;
};

// The word a traffic line of this kind starts with: 发数据, 发命令, 收数据, 收应答.
QString kindWord(Kind kind);
// Whether lines of this kind carry a text column: payload does, commands and replies do not.
bool showsText(Kind kind);
// `text` carries the direction's text stream from the line before; without one, the line's
// text stands alone. With `textEnds` the stream ends with the line: a first byte left waiting
// shows as ".", and the stream starts afresh.
void appendTraffic(QByteArray &out, Clock &clock, qint64 msecsSinceEpoch, Kind kind,
                   QByteArrayView bytes, codepage::Decoder *text = nullptr, bool textEnds = false);
// A line about the port or the lines: "串口打开 COM2 /dev/ttyUSB0 1200,n,8,1 DTR 高", "DTR 低".
void appendEvent(QByteArray &out, Clock &clock, qint64 msecsSinceEpoch, const QString &text);
// The bytes' text in code page 936: printable characters as they are, "." for the rest. A lead
// byte at the end waits in `text` for the next bytes of its stream.
void appendPrintable(QByteArray &out, QByteArrayView bytes, codepage::Decoder &text);

// One line as text, without its line end.
QString traffic(const QDateTime &when, Kind kind, QByteArrayView bytes);

} // namespace logline
