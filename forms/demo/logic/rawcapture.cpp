/*
 * Gathers received payload in memory and writes it to the file in batches, when enough waits or
 * the one-shot timer fires. The open file is itself the active state, so closing it ends the
 * capture.
 */
#include "forms/demo/logic/rawcapture.h"

#include "serial/mscomm.h"

RawCapture::RawCapture(MSComm &comm, QObject *parent) : QObject(parent) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { writeOut(); });
    connect(&comm, &MSComm::arrived, this, &RawCapture::take);
}

RawCapture::~RawCapture() {
    // Keeps activeChanged() and failed() from reaching slots while the object is being destroyed.
    const QSignalBlocker quiet(this);
    stop();
}

std::optional<QString> RawCapture::start(const QString &path) {
    // Ends a running capture first, so its waiting bytes go to its own file before the name
    // changes.
    stop();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return QStringLiteral("无法打开文件 %1：%2").arg(path, m_file.errorString());
    m_bytes = 0;
    m_waiting.clear();
    emit activeChanged(true);
    return std::nullopt;
}

void RawCapture::stop() {
    if (!active())
        return;
    writeOut();
    m_flush.stop();
    m_file.close();
    emit activeChanged(false);
}

void RawCapture::take(const QByteArray &bytes, bool dsr) {
    if (!active() || dsr)
        return;
    m_waiting += bytes;
    m_bytes += quint64(bytes.size());
    // A running timer is not restarted, so a steady trickle cannot put the write off.
    if (m_waiting.size() >= kWriteBytes)
        writeOut();
    else if (!m_flush.isActive())
        m_flush.start();
}

bool RawCapture::writeOut() {
    if (!active() || m_waiting.isEmpty())
        return true;
    const qint64 written = m_file.write(m_waiting);
    const bool whole = written == m_waiting.size();
    m_waiting.clear();
    if (whole)
        return true;
    // Read before close(), which resets the error text.
    const QString reason = m_file.errorString();
    m_file.close();
    m_flush.stop();
    emit activeChanged(false);
    emit failed(
        QStringLiteral("无法写入 %1（%2），已停止保存原始数据。").arg(m_file.fileName(), reason));
    return false;
}
