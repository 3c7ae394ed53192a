/*
 * Collects payload bytes in memory and writes them to the capture file when enough are waiting or
 * the flush timer fires. A second timer checks that the path still names the open file. The open
 * file itself marks a running capture: stop() writes the rest and closes it, while a failed write
 * or check closes it through fail().
 */
#include "forms/demo/logic/rawcapture.h"

#include "serial/mscomm.h"
#include "serial/outputfile.h"
#include "serial/systemerror.h"

#include <cerrno>
#include <unistd.h>

RawCapture::RawCapture(MSComm &comm, QObject *parent) : QObject(parent) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { writeOut(); });
    m_watch.setInterval(kFlushMs);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (active() && !outputfile::stillNamed(m_file.handle(), m_path))
            fail(QStringLiteral("文件已被删除或移走"));
    });
    connect(&comm, &MSComm::arrived, this, &RawCapture::take);
}

RawCapture::~RawCapture() {
    // The last bytes are still written, but no listener is called while the object goes away.
    const QSignalBlocker quiet(this);
    stop();
}

std::optional<QString> RawCapture::start(const QString &path) {
    stop();
    m_path = path;
    if (const auto reason = outputfile::open(m_file, path, outputfile::Mode::Truncate))
        return QStringLiteral("无法打开文件 %1：%2").arg(path, *reason);
    m_bytes = 0;
    m_watch.start();
    m_waiting.clear();
    emit activeChanged(true);
    return std::nullopt;
}

void RawCapture::stop() {
    if (!active() || !writeOut())
        return; // a failed write has ended the capture already
    m_flush.stop();
    m_watch.stop();
    m_file.close();
    emit activeChanged(false);
}

void RawCapture::take(const QByteArray &bytes, bool dsr) {
    if (!active() || dsr)
        return;
    m_waiting += bytes;
    m_bytes += quint64(bytes.size());
    // A flush timer that already runs is not restarted, so a steady trickle of bytes cannot keep
    // putting the write off.
    if (m_waiting.size() >= kWriteBytes)
        writeOut();
    else if (!m_flush.isActive())
        m_flush.start();
}

bool RawCapture::writeOut() {
    if (!active() || m_waiting.isEmpty())
        return true;
    qsizetype done = 0;
    while (done < m_waiting.size()) {
        // A write may take only part: if 40000 of 65536 bytes go out, the next call asks for the
        // other 25536. An interrupted call is made again.
        const ssize_t n = ::write(m_file.handle(), m_waiting.constData() + done,
                                  static_cast<size_t>(m_waiting.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0 || errno != EINTR) {
            // A write that returns 0 sets no errno, so EIO is reported in its place.
            fail(systemErrorText(n == 0 ? EIO : errno));
            return false;
        }
    }
    m_waiting.clear();
    return true;
}

void RawCapture::fail(const QString &reason) {
    // Bytes not yet written are dropped, and the file is closed before the signals, so listeners
    // find the capture inactive.
    m_waiting.clear();
    m_flush.stop();
    m_watch.stop();
    m_file.close();
    emit activeChanged(false);
    emit failed(QStringLiteral("无法写入 %1（%2），已停止保存原始数据。").arg(m_path, reason));
}
