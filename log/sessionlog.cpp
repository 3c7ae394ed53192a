/*
 * Queues ended bursts and event notes in m_waiting and writes them to the file in batches. Bursts
 * arrive through the sink given to m_bursts, events through note(), and both then go through
 * lineWritten(), which either writes at once or leaves the work to the m_flush timer. Lines are
 * formatted only in writeOut(), in queue order, because the decoders in m_writer depend on that
 * order. An open m_file is what makes the log active, and fail() is the way out for every write
 * error.
 */
#include "log/sessionlog.h"

#include "log/appendfile.h"
#include "serial/mscomm.h"
#include "serial/outputfile.h"
#include "serial/shownportname.h"

SessionLog::SessionLog(QObject *parent)
    : QObject(parent), m_now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_bursts(m_now, [this](const Burst &burst) {
          if (!active())
              return false;
          m_waiting.push_back({burst.start, burst, {}});
          // Counts the raw bytes, not the longer formatted line: 512 full bursts of 32 bytes reach
          // kWriteBytes.
          lineWritten(burst.bytes.size());
          return active(); // a write that failed ends the log
      }) {
    // Nothing is grouped while no file is written: the traffic then passes at no cost.
    m_bursts.setFollowing(false);
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, &SessionLog::flush);
}

SessionLog::~SessionLog() {
    // stop() flushes and may fail; the blocker keeps failed() from reaching receivers while this
    // object is being destroyed.
    const QSignalBlocker quiet(this);
    stop();
}

std::optional<QString> SessionLog::start(const QString &path) {
    stop();
    m_file.setFileName(path);
    m_waiting.clear();
    m_waitingBytes = 0;
    // The log gathers its lines itself and hands them over in large writes.
    if (const std::optional<QString> reason =
            outputfile::open(m_file, path, outputfile::Mode::Append))
        return QStringLiteral("无法打开记录文件 %1：%2").arg(path, *reason);
    m_path = path;
    // A new writer has empty decoders, so half a character from the previous file cannot show up
    // in this one.
    m_writer = LineWriter();
    m_bursts.setFollowing(true);
    if (const std::optional<FileIdentity> identity = identityOfOpenFile(m_file.handle()))
        m_identity = *identity;
    note(QStringLiteral("记录开始"));
    if (m_comm && m_comm->PortOpen())
        note(QStringLiteral("串口已打开 ") + portDescription());
    return std::nullopt;
}

void SessionLog::stop() {
    if (!active())
        return;
    // Must come while the file is open: note() ends the bursts under way, and the sink refuses
    // them once the log is inactive. clear() would drop them unwritten.
    note(QStringLiteral("记录结束"));
    flush();
    m_bursts.clear();
    m_bursts.setFollowing(false);
    m_flush.stop();
    m_file.close();
}

void SessionLog::traffic(logline::Kind kind, QByteArrayView bytes) {
    if (active())
        m_bursts.take(kind, bytes);
}

void SessionLog::note(const QString &text) {
    if (!active())
        return;
    // Ending the bursts first queues them ahead of the event, which keeps m_waiting in line order.
    m_bursts.endBurst();
    m_waiting.push_back({m_now(), std::nullopt, text});
    lineWritten(text.size());
}

void SessionLog::lineWritten(qsizetype bytes) {
    m_waitingBytes += bytes;
    if (m_waitingBytes >= kWriteBytes) {
        writeOut();
        return;
    }
    // A running timer is not restarted, so steady traffic cannot keep putting off the write.
    if (!m_flush.isActive())
        m_flush.start();
}

// False means that fail() has already run: the file is closed and failed() was emitted, so callers
// just return.
bool SessionLog::writeOut() {
    if (m_waiting.empty())
        return true;
    m_out.truncate(0);
    for (const Waiting &line : m_waiting) {
        if (line.burst)
            m_writer.appendTraffic(m_out, *line.burst);
        else
            m_writer.appendEvent(m_out, line.at, line.event);
        m_out += '\n';
    }
    m_waiting.clear();
    m_waitingBytes = 0;
    const std::optional<QString> error = appendfile::appendLines(m_file.handle(), m_out);
    m_out.truncate(0);
    if (error) {
        fail(*error);
        return false;
    }
    return true;
}

bool SessionLog::fileStillThere() const {
    const std::optional<FileIdentity> now = identityOfPath(m_path);
    return now && *now == m_identity;
}

void SessionLog::flush() {
    if (!active())
        return;
    m_flush.stop();
    if (!writeOut())
        return;
    // Checked after the write because writing to an open file that was unlinked still succeeds on
    // Unix. It also runs when writeOut() had nothing to write.
    if (!fileStillThere())
        fail(QStringLiteral("文件已被删除或移走"));
}

// Drops what is still queued. The signal comes last, so a receiver finds active() false.
void SessionLog::fail(const QString &reason) {
    m_bursts.clear();
    m_bursts.setFollowing(false);
    m_waiting.clear();
    m_waitingBytes = 0;
    m_flush.stop();
    m_file.close();
    emit failed(QStringLiteral("无法写入记录文件 %1：%2。已停止记录。").arg(m_path, reason));
}

void SessionLog::follow(MSComm &comm) {
    m_comm = &comm;
    // The traffic first, so that its bursts end before the lines about the port; DTR changes
    // are logged as the line takes them.
    m_bursts.follow(comm);
    // Qt calls slots in the order they were connected, so connections made in m_bursts.follow()
    // run before these.
    connect(&comm, &MSComm::portOpened, this,
            [this] { note(QStringLiteral("串口打开 ") + portDescription()); });
    connect(&comm, &MSComm::portClosed, this,
            [this] { note(QStringLiteral("串口关闭 COM%1").arg(m_comm->CommPort())); });
    connect(&comm, &MSComm::portLost, this, [this](const QString &reason) {
        note(QStringLiteral("串口断开 COM%1：%2").arg(m_comm->CommPort()).arg(reason));
    });
    // A simulated channel's outage and return: "信道中断 NAME：…", "信道恢复 NAME：…".
    connect(&comm, &MSComm::channelNote, this, &SessionLog::note);
    // A device without modem lines has no DTR to change.
    connect(&comm, &MSComm::lineDtrChanged, this, [this](bool raised) {
        // Changes while the port is closed are left out; the line for its opening gives the level.
        if (m_comm->PortOpen() && m_comm->backend()->hasModemLines())
            note(raised ? QStringLiteral("DTR 高") : QStringLiteral("DTR 低"));
    });
}

// Needs m_comm set: start() checks it, and the other caller runs on the control's own signal.
QString SessionLog::portDescription() const {
    const QString lines = m_comm->backend()->hasModemLines()
                              ? QStringLiteral("DTR ") + (m_comm->lineDtr() ? QStringLiteral("高")
                                                                            : QStringLiteral("低"))
                              : QStringLiteral("DTR 无 DSR 无");
    // The last three values go in with one arg() call, so a "%3" inside the port name stays as it
    // is.
    return QStringLiteral("COM%1 %2 %3 %4")
        .arg(m_comm->CommPort())
        .arg(shownportname(m_comm->backend()->name()), describeLineSettings(m_comm->lineSettings()),
             lines);
}
