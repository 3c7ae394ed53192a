#pragma once

#include <QString>

// The marks by which serial programs tell one another that a port is in use, honoured before a
// device is opened and held while it is open:
//   - flock() on the device (picocom, tio, pyserial's exclusive mode);
//   - a UUCP lock file LCK..name holding a live pid in /var/lock or /run/lock (minicom, Qt's
//     own); one whose pid is dead is stale and no mark;
//   - TIOCEXCL on the terminal (screen, Qt): others' opens fail with EBUSY, except root's, so it
//     is read back with TIOCGEXCL as well.
// The claim is taken on a descriptor of its own, opened before the serial library opens the
// device: a port another program holds is refused before anything sets its line or reads from it.
// While held, the descriptor keeps the flock, and a lock file of the claim's own stands where the
// serial library's (QSerialPort writes one in the first writable of /var/lock, /tmp, ...) does
// not already; the library sets TIOCEXCL itself.
//
// RADIODEMO_LOCK_DIR names another folder for the lock files, for tests.
class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim() { release(); }
    PortClaim(const PortClaim &) = delete;
    PortClaim &operator=(const PortClaim &) = delete;

    // 0 when the device at `path` is claimed now; EBUSY when another program holds it; otherwise
    // the error its opening gave (ENOTTY: not a terminal).
    int claim(const QString &path);
    // Drops the marks: the lock file of the claim's own, the flock with the descriptor.
    void release();
    bool held() const { return m_fd >= 0; }
    // The device the claim holds, with links resolved: the name other programs lock it by.
    QString devicePath() const { return m_devicePath; }
    // The lock file the claim wrote, if any.
    QString lockFile() const { return m_lockFile; }

private:
    int m_fd = -1;
    QString m_devicePath;
    QString m_lockFile;
};
