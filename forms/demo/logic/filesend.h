#pragma once

#include "serial/payloadwriter.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class MSComm;
class StatusLine;

// "发送文件…": a file's bytes go out raw as payload, DTR low as in a send in hex form, read in
// chunks while the device takes them, so that a file of any size never sits in memory; DTR is
// raised after the last. The whole file joins one send on the status line from the start, which
// shows its progress; its stop (Esc, 停止发送) ends the file send too, and what was not yet read
// is never sent and counts as dropped. Payload sent meanwhile waits behind the file's last
// byte, DTR low all through, as a second send joins the one that runs.
class FileSend : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kChunkBytes = qsizetype{16} * 1024;
    // What may wait for the device at once: a few chunks, enough for a fast line between turns.
    static constexpr qint64 kQueuedBytes = 4 * kChunkBytes;
    static constexpr int kTopUpMs = 10;

    FileSend(MSComm &comm, StatusLine &status, QObject *parent = nullptr);

    // Starts the send; the reason in Chinese when the file cannot be sent (not a regular file,
    // not readable, empty) or the port is not open.
    std::optional<QString> start(const QString &path);
    bool running() const { return m_file.isOpen(); }
    qint64 unwritten() const { return running() ? m_total - m_written + m_after.size() : 0; }
    // Payload to go out after the file's last byte, in the same send; false when none runs.
    bool append(const QByteArray &bytes);

signals:
    // A read failed part way, or the file ended early: the send ended with what was read, and
    // the message says why, with the bytes read (they still go out) and those dropped.
    void failed(const QString &message);

private:
    void topUp();
    void end();

    MSComm &m_comm;
    StatusLine &m_status;
    PayloadWriter m_payload;
    QFile m_file;
    qint64 m_total = 0;
    qint64 m_written = 0;
    QByteArray m_after;
    QTimer m_timer;
};
