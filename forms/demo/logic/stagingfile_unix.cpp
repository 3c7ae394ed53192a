#include "forms/demo/logic/stagingfile.h"

#include "serial/systemerror.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reasonOf(int error) {
    switch (error) {
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
        return QStringLiteral("同名的目录占着这个名字");
    default:
        return systemErrorText(error);
    }
}

// The staging file could not hold these bytes: what stays under its name must not pass for
// this send, so a file of that name goes (a directory is left alone).
QString stagingFailed(const QByteArray &targetName, const QString &shownName, int error) {
    struct stat entry {};
    bool stale = false;
    // lstat() and unlink() act on a symbolic link itself, not on the file it points to. stale
    // becomes true only when an entry is there and cannot be removed, and only then does the
    // message warn of old content.
    if (::lstat(targetName.constData(), &entry) == 0 && !S_ISDIR(entry.st_mode))
        stale = ::unlink(targetName.constData()) != 0;
    QString text = QStringLiteral("暂存文件“%1”无法写入（%2），数据已照常发送。")
                       .arg(shownName, reasonOf(error));
    if (stale)
        text += QStringLiteral("原有的“%1”不是本次发送的内容。").arg(shownName);
    return text;
}

bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        // A signal interrupted the call before it wrote anything, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, yet the caller reads errno for the reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QByteArray stagebytes(const QByteArray &bytes, const QString &stagingPath, QString *failure) {
    const QFileInfo target(stagingPath);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    auto fail = [&](int error) {
        const QString text = stagingFailed(targetName, target.fileName(), error);
        if (failure)
            *failure = text;
        return bytes;
    };
    // A plain create keeps an existing file's mode, and gives a new one 0666 under the umask.
    struct stat old {};
    const bool replacing = ::lstat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode);
    QByteArray stagedName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        stagedName =
            targetName + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // O_EXCL refuses a name that exists, even as a symbolic link, so no other file is
        // overwritten; the loop then tries another suffix.
        fd = ::open(stagedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(errno);
    // The umask narrowed the mode given to open() but does not touch fchmod(), so the old
    // permissions return in full, before the file gets its final name.
    if (replacing)
        ::fchmod(fd, old.st_mode & 07777);
    if (!writeAll(fd, bytes)) {
        // Saved first, since close() and unlink() may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(stagedName.constData());
        return fail(error);
    }
    // Some file systems report a failed write only at close(), so its result decides too.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(stagedName.constData());
        return fail(error);
    }
    // rename() swaps the directory entry itself, so a link in its place is never followed.
    if (std::rename(stagedName.constData(), targetName.constData()) != 0) {
        const int error = errno;
        ::unlink(stagedName.constData());
        return fail(error);
    }
    QFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return fail(EACCES);
    const qint64 length = file.size();
    QByteArray back = file.read(length);
    // A short read counts as a failure although the file is in place: fail() removes it and the
    // given bytes go out.
    if (back.size() != length)
        return fail(EIO);
    return back;
}
