/*
 * Reads the device and inode numbers by open handle or by name; the lookup by name follows
 * symbolic links, so it describes the link's target.
 */
#include "log/fileidentity.h"

#include <QFile>
#include <sys/stat.h>

std::optional<FileIdentity> identityOfOpenFile(int handle) {
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identityOfPath(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}
