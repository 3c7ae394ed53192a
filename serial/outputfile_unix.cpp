#include "serial/outputfile.h"

#include "serial/systemerror.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputfile {

namespace {

QString plantedLink() {
    return QStringLiteral("这是别的用户放在公共目录里的符号链接，不通过它写入");
}

QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("这是一个目录");
    if (S_ISFIFO(mode))
        return QStringLiteral("这是一个命名管道（FIFO），只写入普通文件");
    return QStringLiteral("这不是普通文件（是设备或套接字），只写入普通文件");
}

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

QByteArray absoluteName(const QString &path) {
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

// Opens `name` with `flags` by the rule; the descriptor, or -1 with the reason.
int openByRule(const QByteArray &name, int flags, QString *reason) {
    // Something other than a file is not even opened: opening a device may act on it.
    struct stat there {};
    if (::stat(name.constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
        *reason = notRegular(there.st_mode);
        return -1;
    }
    // O_NONBLOCK: a FIFO put in its place since must not hold the opening; fstat refuses it.
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(name.constData(), flags | O_NOFOLLOW, 0666);
    struct stat link {};
    // A link in its place (ELOOP; EACCES where the kernel guards links itself): in a sticky
    // folder nobody else can swap it between the look and the open.
    if (fd < 0 && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!mayFollow(name, link)) {
            *reason = plantedLink();
            return -1;
        }
        fd = ::open(name.constData(), flags, 0666);
    }
    if (fd < 0) {
        // ENXIO: a FIFO without a reader.
        *reason = errno == ENXIO ? notRegular(S_IFIFO) : systemErrorText(errno);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *reason = notRegular(opened.st_mode);
        ::close(fd);
        return -1;
    }
    // A regular file: writes go as they would without the flag; a full disk is an error.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

std::optional<QString> open(QFile &file, const QString &path, Mode mode) {
    // Truncation waits until the file is known to be regular: a device is never emptied.
    const int flags = O_WRONLY | O_CREAT | (mode == Mode::Append ? O_APPEND : 0);
    QString reason;
    const int fd = openByRule(absoluteName(path), flags, &reason);
    if (fd < 0)
        return reason;
    if (mode == Mode::Truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return systemErrorText(error);
    }
    QIODevice::OpenMode how = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (mode == Mode::Append)
        how |= QIODevice::Append;
    if (!file.open(fd, how, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return std::nullopt;
}

bool stillNamed(int handle, const QString &path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(handle, &open) == 0 && open.st_nlink > 0 &&
           ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Replacement::~Replacement() {
    discard();
}

void Replacement::discard() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_staged.constData());
    m_fd = -1;
}

std::optional<QString> Replacement::open(const QString &path) {
    discard();
    m_error = 0;
    m_target = absoluteName(path);
    struct stat there {};
    if (::lstat(m_target.constData(), &there) == 0 && S_ISLNK(there.st_mode)) {
        if (!mayFollow(m_target, there))
            return plantedLink();
        char resolved[PATH_MAX];
        if (!::realpath(m_target.constData(), resolved))
            return systemErrorText(errno);
        m_target = resolved;
    }
    const bool exists = ::lstat(m_target.constData(), &there) == 0;
    if (exists && !S_ISREG(there.st_mode))
        return notRegular(there.st_mode);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_staged = m_target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        return systemErrorText(errno);
    // The file keeps its mode; a new one has 0666 under the umask, as a plain create gives.
    if (exists)
        ::fchmod(m_fd, there.st_mode & 07777);
    return std::nullopt;
}

bool Replacement::write(QByteArrayView bytes) {
    qsizetype done = 0;
    while (m_fd >= 0 && m_error == 0 && done < bytes.size()) {
        const ssize_t n =
            ::write(m_fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            m_error = n == 0 ? EIO : errno;
    }
    return m_fd >= 0 && m_error == 0;
}

std::optional<QString> Replacement::commit() {
    if (m_fd < 0)
        return systemErrorText(EBADF);
    if (m_error == 0 && ::fsync(m_fd) != 0)
        m_error = errno;
    if (m_error != 0) {
        const int error = m_error;
        discard();
        return systemErrorText(error);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 || std::rename(m_staged.constData(), m_target.constData()) != 0) {
        const int error = errno;
        ::unlink(m_staged.constData());
        return systemErrorText(error);
    }
    return std::nullopt;
}

} // namespace outputfile
