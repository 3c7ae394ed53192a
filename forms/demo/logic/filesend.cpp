#include "forms/demo/logic/filesend.h"

#include "forms/demo/logic/statusline.h"
#include "serial/mscomm.h"

#include <QFileInfo>
#include <utility>

FileSend::FileSend(MSComm &comm, StatusLine &status, QObject *parent)
    : QObject(parent), m_comm(comm), m_status(status), m_payload(comm) {
    m_timer.setInterval(kTopUpMs);
    connect(&m_timer, &QTimer::timeout, this, &FileSend::topUp);
    // Stopped by the user (Esc, 停止发送), or cut by the port: what is not yet read stays.
    connect(&status, &StatusLine::sendCut, this, [this] { end(); });
    connect(&m_payload, &PayloadWriter::cut, this, [this] { end(); });
}

std::optional<QString> FileSend::start(const QString &path) {
    if (running())
        return QStringLiteral("已有文件正在发送，请等它发完或先停止发送。");
    if (!m_comm.PortOpen())
        return QStringLiteral("串口没有打开，文件未发送。");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("文件“%1”不存在。").arg(path);
    // A device, a pipe or a directory has no end to send up to, or no bytes at all.
    if (!info.isFile())
        return QStringLiteral("“%1”不是普通文件，无法发送。").arg(path);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取文件“%1”：%2").arg(path, m_file.errorString());
    m_total = m_file.size();
    if (m_total == 0) {
        m_file.close();
        return QStringLiteral("文件“%1”是空的，没有可发送的数据。").arg(path);
    }
    m_written = 0;
    m_payload.begin();
    m_status.awaitPayload(m_total);
    topUp();
    if (running())
        m_timer.start();
    return std::nullopt;
}

bool FileSend::append(const QByteArray &bytes) {
    if (!running())
        return false;
    m_after += bytes;
    m_status.awaitPayload(bytes.size());
    return true;
}

void FileSend::topUp() {
    if (!running())
        return;
    QByteArray chunk;
    while (m_written < m_total && m_comm.pendingOutput() < kQueuedBytes) {
        chunk = m_file.read(std::min<qint64>(kChunkBytes, m_total - m_written));
        if (chunk.isEmpty()) {
            // No error but no bytes: the file ended before the size it had at the start.
            const QString reason =
                m_file.error() != QFileDevice::NoError
                    ? m_file.errorString()
                    : QStringLiteral("文件在发送中变短了：原有 %1 字节，只读到 %2 字节")
                          .arg(m_total)
                          .arg(m_written);
            const qint64 unread = m_total - m_written;
            end();
            m_status.dropAwaited();
            emit failed(QStringLiteral("读取文件“%1”时出错（%2），发送已中止：已读出的 %3 "
                                       "字节照常发出，未读出的 %4 字节已丢弃。")
                            .arg(m_file.fileName(), reason)
                            .arg(m_written)
                            .arg(unread));
            return;
        }
        // Payload all through: a command sent meanwhile raised DTR.
        m_payload.write(chunk);
        m_written += chunk.size();
    }
    if (m_written < m_total)
        return;
    if (!m_after.isEmpty())
        m_payload.write(std::exchange(m_after, {}));
    end();
}

void FileSend::end() {
    if (!running())
        return;
    m_timer.stop();
    m_file.close();
    m_after.clear();
    m_payload.end();
}
