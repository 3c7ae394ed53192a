/*
 * Plays the far end of a serial line on a non-blocking pseudo-terminal master. The waits run the
 * Qt event loop, so a tool in the same process can read and write meanwhile.
 */
#include "support/pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty() {
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        return;
    }
    // With one slave descriptor open, reads on the master report "nothing yet" instead of a
    // hang-up once the tool closes its own.
    m_slaveKeep = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    closeMaster();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
}

void Pty::write(const QByteArray &bytes) {
    qsizetype done = 0;
    QElapsedTimer clock;
    clock.start();
    while (done < bytes.size() && clock.elapsed() < 10000) {
        // A full line gives EAGAIN and is tried again; after 10 seconds or another error the rest
        // is dropped silently.
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0)
            done += n;
        else if (errno == EAGAIN)
            QTest::qWait(1);
        else
            break;
    }
}

QByteArray Pty::read(int count, int timeoutMs) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        // Takes whatever is there, so the result can exceed `count`: 8 bytes waiting for a `count`
        // of 2 return all 8.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
        else
            QTest::qWait(2);
    }
    return got;
}

QByteArray Pty::readAll(int settleMs) {
    QTest::qWait(settleMs);
    QByteArray got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

void Pty::closeMaster() {
    if (m_master >= 0)
        ::close(m_master);
    // Makes the destructor's second call harmless and isValid() false.
    m_master = -1;
}
