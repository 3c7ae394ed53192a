#pragma once

#include <QString>
#include <optional>

// Which file an open file or a name is, so that a file removed or replaced under its name is
// told from the one opened.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Empty when the system cannot say.
std::optional<FileIdentity> identityOfOpenFile(int handle);
std::optional<FileIdentity> identityOfPath(const QString &path);
