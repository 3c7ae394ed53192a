#include "serial/portclaim.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray local(const QString &path) {
    return QFile::encodeName(path);
}

// Where lock files are looked for and written, the first writable first.
QStringList lockFolders() {
    const QByteArray chosen = qgetenv("RADIODEMO_LOCK_DIR");
    const QStringList candidates =
        chosen.isEmpty() ? QStringList{QStringLiteral("/var/lock"), QStringLiteral("/run/lock")}
                         : QStringList{QFile::decodeName(chosen)};
    QStringList folders;
    for (const QString &folder : candidates) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty() && !folders.contains(real))
            folders << real;
    }
    return folders;
}

// QSerialPort's folder for its lock file: the first of its list that is readable and writable.
QString serialLibraryLockFolder() {
    static const char *const folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                          "/var/spool/uucp", "/tmp"};
    for (const char *folder : folders) {
        const QFileInfo info(QString::fromLatin1(folder));
        if (info.isReadable() && info.isWritable())
            return info.canonicalFilePath();
    }
    return {};
}

// The device's name in a lock file: its path under /dev, '/' made '_' ("ttyS1", "pts_3").
QString lockName(const QString &device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return name.replace(u'/', u'_');
}

// Every name another program may have locked the device by.
QStringList lockNames(const QString &given, const QString &device) {
    QStringList names;
    for (const QString &name : {lockName(device), QFileInfo(device).fileName(), lockName(given)})
        if (!names.contains(name))
            names << name;
    return names;
}

// The pid a lock file holds: ten ASCII digits (HDB, minicom), Qt's "pid\napp\nhost", or the old
// binary int. 0 when it holds none. Only a regular file is read, and the opening never waits:
// a FIFO planted under the name in the world-writable folder counts as a lock that cannot be
// read, not as a reason to hang.
pid_t lockHolder(const QString &file, bool *unreadable) {
    *unreadable = false;
    const int fd =
        ::open(local(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *unreadable = errno != ENOENT;
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *unreadable = true;
        return 0;
    }
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == sizeof(int) && (text[0] < ' ' || text[0] > '9')) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary;
    }
    return n > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}

bool processLives(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Whether a lock file names the device as in use: a live pid, or a file that cannot be read.
bool lockedByFile(const QString &given, const QString &device) {
    for (const QString &folder : lockFolders())
        for (const QString &name : lockNames(given, device)) {
            bool unreadable = false;
            const pid_t pid = lockHolder(folder + QStringLiteral("/LCK..") + name, &unreadable);
            if (unreadable || processLives(pid))
                return true;
        }
    return false;
}

// Writes the lock file `file` for this process; a stale one in its place goes. False when a live
// one stands there.
bool writeLockFile(const QString &file, bool *written) {
    *written = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(local(file).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray line = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
            *written = ::write(fd, line.constData(), line.size()) == line.size();
            ::close(fd);
            if (!*written)
                ::unlink(local(file).constData());
            return true;
        }
        if (errno != EEXIST)
            return true; // a folder it may not write to: the other marks stand
        bool unreadable = false;
        const pid_t holder = lockHolder(file, &unreadable);
        if (unreadable || processLives(holder))
            return false;
        ::unlink(local(file).constData());
    }
    return true;
}

} // namespace

int PortClaim::claim(const QString &path) {
    release();
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return ENOENT;
    if (lockedByFile(path, device))
        return EBUSY;
    const int fd = ::open(local(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // TIOCEXCL set by another, seen by root too; then another's flock.
    int exclusive = 0;
    const bool held = (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) ||
                      (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
    int refusal = 0;
    if (!::isatty(fd))
        refusal = ENOTTY;
    else if (held)
        refusal = EBUSY;
    if (refusal != 0) {
        ::close(fd);
        return refusal;
    }
    m_fd = fd;
    m_devicePath = device;
    const QStringList folders = lockFolders();
    if (folders.isEmpty() || folders.first() == serialLibraryLockFolder())
        return 0;
    const QString file = folders.first() + QStringLiteral("/LCK..") + lockName(device);
    bool written = false;
    if (!writeLockFile(file, &written)) {
        release();
        return EBUSY;
    }
    if (written)
        m_lockFile = file;
    return 0;
}

void PortClaim::release() {
    if (!m_lockFile.isEmpty()) {
        bool unreadable = false;
        if (lockHolder(m_lockFile, &unreadable) == ::getpid())
            ::unlink(local(m_lockFile).constData());
        m_lockFile.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_devicePath.clear();
}
