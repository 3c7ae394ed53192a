#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// A file the tool appends its own lines to, such as the session log (opened by
// outputfile::open).
namespace appendfile {

// Writes all the bytes at the end of the file. When they do not all fit (a full disk), the file
// is cut back to its last whole line and the reason for the user comes back.
std::optional<QString> appendLines(int fd, QByteArrayView lines);

} // namespace appendfile
