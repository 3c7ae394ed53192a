/*
 * Takes the first session bus address from the environment, makes a short test connection to its
 * socket and asks the kernel which user is at the other end. The address is returned only when
 * that user is the one this process runs as; any other outcome becomes a text that says why. The
 * test connection is closed before the answer is given, so the caller receives an address and no
 * open descriptor.
 */
#include "sim/busowner.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A failed socket call, in words for the user.
QString socketError(int error) {
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("该地址上没有总线在听");
    case ENOENT:
        return QStringLiteral("套接字文件不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限连接");
    default:
        return QStringLiteral("系统错误 %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// The uid of the process at the other end of the local socket `path` (abstract: no file), or
// why it cannot be told.
std::variant<uid_t, QString> peerUser(const QByteArray &path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    // A file path needs room for its closing NUL, which the zeroed structure supplies; an abstract
    // name starts after a leading NUL instead.
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return QStringLiteral("地址太长");
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    // The length is part of an abstract name, so trailing zeros must not be counted there; for a
    // file path the closing NUL is.
    const auto length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return socketError(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return socketError(error);
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const int got = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size);
    ::close(fd);
    if (got != 0)
        return QStringLiteral("看不出总线属于哪个用户");
    return credentials.uid;
}

} // namespace

std::variant<OwnBus, QString> ownSessionBus() {
    QByteArray all = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (all.isEmpty()) {
        // Where a per-user bus (dbus-user-session) listens; the owner check below applies.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray socket = runtime + "/bus";
        if (runtime.isEmpty() || !QFileInfo::exists(QFile::decodeName(socket)))
            return QStringLiteral("DBUS_SESSION_BUS_ADDRESS 未设置");
        // Encoded so that a comma or semicolon in the directory is not taken for a separator
        // below; slashes stay as they are.
        all = "unix:path=" + socket.toPercentEncoding("/");
    }
    const QByteArray first = all.split(';').first();
    if (!first.startsWith("unix:"))
        return QStringLiteral("会话总线地址 %1 不是本机的套接字，无法确认它属于本用户")
            .arg(QString::fromUtf8(first));
    // In unix:path=/run/user/1000/bus,guid=ab the path pair is used and guid is passed over. The
    // first path or abstract pair settles the result, good or bad; later ones are not tried.
    for (const QByteArray &pair : first.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals);
        if (equals < 0 || (key != "path" && key != "abstract"))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        const std::variant<uid_t, QString> user = peerUser(path, key == "abstract");
        if (const QString *problem = std::get_if<QString>(&user))
            return QStringLiteral("连不上会话总线 %1：%2").arg(QString::fromUtf8(first), *problem);
        if (std::get<uid_t>(user) != ::getuid())
            return QStringLiteral("会话总线 %1 属于另一个用户（uid %2），不用它")
                .arg(QString::fromUtf8(first))
                .arg(std::get<uid_t>(user));
        return OwnBus{QString::fromUtf8(first)};
    }
    return QStringLiteral("会话总线地址 %1 里没有套接字路径").arg(QString::fromUtf8(first));
}
