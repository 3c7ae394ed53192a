#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A folder on a small file system of its own that is full, so that a write there fails with
// ENOSPC as on a full disk. Root only: mounted in a mount namespace of this thread's own, so
// that nothing stays mounted when the test ends, whatever way it ends.
class FullFolder {
public:
    FullFolder() {
        if (::geteuid() != 0 || !m_dir.isValid() || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const QByteArray path = QFile::encodeName(m_dir.path());
        if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") != 0)
            return;
        m_mounted = true;
        const QByteArray filler = path + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.constData(), block.size()) > 0) {
        }
        m_full = fd >= 0 && ::write(fd, "f", 1) < 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~FullFolder() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    FullFolder(const FullFolder &) = delete;
    FullFolder &operator=(const FullFolder &) = delete;

    bool isValid() const { return m_full; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_full = false;
};
