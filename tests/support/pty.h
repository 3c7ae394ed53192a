#pragma once

#include <QByteArray>
#include <QString>

// A kernel pseudo-terminal: the tool opens the slave as its serial device, the test drives the
// master as the far end of the line.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // Writes to the master: the bytes arrive at the tool.
    void write(const QByteArray &bytes);
    // What the tool wrote, read from the master, waiting up to `timeoutMs` for `count` bytes
    // while the Qt event loop runs.
    QByteArray read(int count, int timeoutMs = 5000);
    // Everything the tool has written so far, after running the event loop for `settleMs`.
    QByteArray readAll(int settleMs = 100);
    // The far end goes away, as when an adapter is unplugged.
    void closeMaster();
    int masterFd() const { return m_master; }

private:
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave side alive between the tool's opens
    QString m_slavePath;
};
