#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>

// A file the tool appends its own lines to, such as the session log.
namespace appendfile {

// Opens `path` for appending, creating it (mode 0666 under the umask). A symbolic link in its
// place is followed only where following it is safe: never one that another user planted in a
// sticky folder anyone may write to (/tmp), unless that user owns the folder too, as the
// kernel's protected links rule has it (on a machine that does not enforce the rule as well).
// `file` is then open, unbuffered, on it; otherwise the reason for the user comes back.
std::optional<QString> open(QFile &file, const QString &path);

// Writes all the bytes at the end of the file. When they do not all fit (a full disk), the file
// is cut back to its last whole line and the reason for the user comes back.
std::optional<QString> appendLines(int fd, QByteArrayView lines);

} // namespace appendfile
