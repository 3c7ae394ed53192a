#pragma once

#include <QByteArray>

// The commands a module reads from its port: 0xD7, a code, and for the set-frequency code 0xF1
// six BCD bytes more.
namespace commandframe {

// Drops whatever precedes the first start byte of `pending` (all of it if there is none) and
// returns the length of the whole command now at its front, or 0 while it is still incomplete.
qsizetype frontLength(QByteArray &pending);

} // namespace commandframe
