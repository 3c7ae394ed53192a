/*
 * Builds the socket and lock paths of a channel and checks the folder that holds them.
 * channelPlace() returns early with `problem` set and both paths empty when the folder or the path
 * length will not do.
 */
#include "sim/channelplace.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A folder only this user can enter, made when missing; anything else under that name (a link,
// another user's folder) is refused rather than used.
QString ownFolder(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure: an earlier run may have made the folder. The checks below judge a new
    // and an old one alike.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("无法建立文件夹 %1").arg(path);
    struct stat info {};
    // lstat() does not follow a link, so a link fails S_ISDIR. Mode 0750 fails too: 0750 & 077 is
    // 050.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return QStringLiteral("%1 不是只属于本用户的文件夹，不能放模拟信道").arg(path);
    return {};
}

} // namespace

ChannelPlace channelPlace(const QString &channel) {
    ChannelPlace place;
    const QString file = QStringLiteral("radiodemo-air-%1").arg(channel);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QDir::tempPath() + QStringLiteral("/radiodemo-%1").arg(::getuid());
        place.problem = ownFolder(folder);
        if (!place.problem.isEmpty())
            return place;
        place.note = QStringLiteral("XDG_RUNTIME_DIR 未设置，模拟信道 %1 的套接字放在 %2 中")
                         .arg(channel, folder);
    } else if (!QFileInfo(folder).isDir()) {
        place.problem = QStringLiteral("XDG_RUNTIME_DIR（%1）不是文件夹").arg(folder);
        return place;
    }
    const QString path = QDir(folder).filePath(file);
    // Measured in encoded bytes, not characters; equality is refused because the closing zero
    // needs a place.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        place.problem = QStringLiteral("套接字路径 %1 太长").arg(path);
        return place;
    }
    place.socketPath = path;
    place.lockPath = path + QStringLiteral(".lock");
    return place;
}
