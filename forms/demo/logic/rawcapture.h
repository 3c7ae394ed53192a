#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class MSComm;

// "保存原始数据…": every payload byte received (DSR not asserted), exactly as it came, to a
// file, from the start to the stop; replies of the module stay out. The bytes are taken as they
// arrive, before the receive buffer, so that a full buffer or a slow display loses none. They
// reach the disk at least once a second. A write that fails, or the file's removal (looked for
// once a second), ends the capture with failed(); its reasons are systemErrorText's.
class RawCapture : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kWriteBytes = qsizetype{64} * 1024;
    static constexpr int kFlushMs = 1000;

    explicit RawCapture(MSComm &comm, QObject *parent = nullptr);
    ~RawCapture() override;

    // Replaces the file, opened as outputfile::open opens it (never through a link another user
    // planted in /tmp, only a regular file); the reason in Chinese when it cannot be made.
    std::optional<QString> start(const QString &path);
    void stop();
    bool active() const { return m_file.isOpen(); }
    quint64 bytes() const { return m_bytes; }
    QString path() const { return m_path; }

signals:
    void failed(const QString &message);
    void activeChanged(bool active);

private:
    void take(const QByteArray &bytes, bool dsr);
    bool writeOut();
    void fail(const QString &reason);

    QFile m_file;
    QString m_path;
    QByteArray m_waiting;
    quint64 m_bytes = 0;
    QTimer m_flush;
    QTimer m_watch;
};
