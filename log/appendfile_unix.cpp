#include "log/appendfile.h"

#include "serial/systemerror.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appendfile {

namespace {

// Whether the link at `name` may be followed: not when it lies in a sticky, world-writable
// folder and belongs neither to us nor to the folder's owner.
bool mayFollow(const QByteArray &name, const struct stat &link) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(name)).absolutePath());
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
        return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

} // namespace

std::optional<QString> open(QFile &file, const QString &path) {
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name.constData(), kFlags | O_NOFOLLOW, 0666);
    struct stat link {};
    // A link in its place (ELOOP; EACCES where the kernel guards links itself): in a sticky
    // folder nobody else can swap it between the look and the open.
    if (fd < 0 && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!mayFollow(name, link))
            return QStringLiteral("这是别的用户放在公共目录里的符号链接，不通过它写入");
        fd = ::open(name.constData(), kFlags, 0666);
    }
    if (fd < 0)
        return systemErrorText(errno);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return std::nullopt;
}

std::optional<QString> appendLines(int fd, QByteArrayView lines) {
    const off_t start = ::lseek(fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < lines.size()) {
        const ssize_t n =
            ::write(fd, lines.data() + done, static_cast<size_t>(lines.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : EIO;
        // A line cut short would pass for a whole one: the file ends on the last whole line.
        if (done > 0 && start >= 0) {
            const qsizetype whole = lines.first(done).lastIndexOf('\n') + 1;
            if (::ftruncate(fd, start + whole) != 0) {
                // The cut line stays; the reason below still tells why.
            }
        }
        return systemErrorText(error);
    }
    return std::nullopt;
}

} // namespace appendfile
