#pragma once

#include <QByteArray>
#include <QString>

// The bytes that the last parsehex read; empty until the first call, and after a text with no
// complete group.
extern QByteArray hexbuf;

// Reads hex text ("D7:EF:") into hexbuf, replacing what it held: one byte for each complete
// three-character group of the untrimmed text, its two digits read from the text with spaces
// trimmed at both ends; the third character is never looked at. A non-digit counts 0, and a
// digit position beyond the trimmed text ends the reading.
void parsehex(const QString &text);
