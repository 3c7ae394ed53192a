/*
 * Turns the fate of each test packet into a CSV row and, on request, builds the finished report
 * around those rows. Rows gather in a memory buffer that spills into a temporary file, so a long
 * run does not have to stay in memory. begin() must succeed before rows are taken; add() then
 * feeds the buffer, and exportTo() empties it, copies the temporary file into the target and puts
 * the summary behind it. A write failure is kept in m_failure, which stops further rows until the
 * next begin().
 */
#include "linktest/csvjournal.h"

#include "serial/outputfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

constexpr qsizetype kBufferBytes = qsizetype{64} * 1024;

// Local time to the millisecond. A missing time gives an empty cell, while 0 is a real time, the
// epoch.
QByteArray timeText(const std::optional<qint64> &ms) {
    if (!ms)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*ms)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        .toUtf8();
}

QString fixed(const std::optional<double> &value, int decimals) {
    return value ? QString::number(*value, 'f', decimals) : QString();
}

QString whole(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QString();
}

QString percent(double value) {
    return QString::number(value, 'f', 1);
}

// "丢包率下限(%),17.3" and its upper twin, for one of the loss rates.
QStringList intervalLines(const QString &name, const std::optional<LossInterval> &interval) {
    // Without an interval both rows still appear, with nothing after the comma, so the summary
    // keeps the same rows in every report.
    return {QStringLiteral("%1下限(%),%2")
                .arg(name, interval ? percent(interval->lowPercent) : QString()),
            QStringLiteral("%1上限(%),%2")
                .arg(name, interval ? percent(interval->highPercent) : QString())};
}

QStringList directionLines(const QString &way, const std::optional<DirectionFigures> &d) {
    // The argument is evaluated even when `d` is empty, hence the callers' 0; that 0 is never
    // shown, as the cell is then left empty.
    const auto count = [&](quint64 value) { return d ? QString::number(value) : QString(); };
    QStringList lines{
        QStringLiteral("%1计数,%2").arg(way, count(d ? d->counted : 0)),
        QStringLiteral("%1到达,%2").arg(way, count(d ? d->arrived : 0)),
        QStringLiteral("%1丢包率(%),%2").arg(way, d ? percent(d->lossPercent) : QString())};
    lines << intervalLines(way + QStringLiteral("丢包率"), d ? d->interval : std::nullopt);
    return lines;
}

} // namespace

QString CsvJournal::columns() {
    return QStringLiteral("序号,发送时间,到达时间,往返时延(ms),状态");
}

QString CsvJournal::statusWord(PacketFate::Status status) {
    switch (status) {
    case PacketFate::Arrived:
        return QStringLiteral("收到");
    case PacketFate::Lost:
        return QStringLiteral("丢失");
    case PacketFate::Duplicate:
        return QStringLiteral("重复");
    case PacketFate::OutOfOrder:
        return QStringLiteral("乱序");
    case PacketFate::CrcError:
        return QStringLiteral("误码");
    case PacketFate::Late:
        return QStringLiteral("迟到");
    case PacketFate::InFlight:
        return QStringLiteral("在途");
    }
    return {};
}

// Five cells in the order of columns(), without a line end. No cell can contain a comma or a
// quote, so none is quoted. A lost packet 7 with no times gives "7,,,,丢失".
QByteArray CsvJournal::line(const PacketFate &fate) {
    QByteArray out;
    if (fate.sequence)
        out += QByteArray::number(*fate.sequence);
    out += ',' + timeText(fate.sentMs) + ',' + timeText(fate.arrivedMs) + ',';
    if (fate.roundTripMs)
        out += QByteArray::number(*fate.roundTripMs);
    out += ',' + statusWord(fate.status).toUtf8();
    return out;
}

QStringList CsvJournal::summary(const LinkFigures &f) {
    QStringList lines{
        QStringLiteral("已发,%1").arg(f.sent),
        QStringLiteral("已收,%1").arg(f.received),
        QStringLiteral("丢失,%1").arg(f.lost),
        QStringLiteral("重复,%1").arg(f.duplicates),
        QStringLiteral("乱序,%1").arg(f.outOfOrder),
        QStringLiteral("误码,%1").arg(f.crcErrors),
        QStringLiteral("迟到,%1").arg(f.late),
        QStringLiteral("在途,%1").arg(f.inFlight),
        QStringLiteral("丢包率(%),%1").arg(percent(f.lossPercent)),
    };
    lines << intervalLines(QStringLiteral("丢包率"), f.lossInterval)
          << QStringLiteral("最长连续丢包,%1").arg(f.lossRuns.longest())
          << QStringLiteral("连续丢包次数,%1").arg(f.lossRuns.count());
    const auto bins = f.lossRuns.histogram();
    for (int i = 0; i < LossRuns::kBins; ++i)
        lines << QStringLiteral("连续丢包%1包,%2")
                     .arg(QString::fromUtf8(LossRuns::kBinNames[size_t(i)]))
                     .arg(bins[size_t(i)]);
    lines << QStringLiteral("时延最小(ms),%1").arg(whole(f.roundTripLeast))
          << QStringLiteral("时延中位(ms),%1").arg(whole(f.roundTripMedian))
          << QStringLiteral("时延平均(ms),%1").arg(fixed(f.roundTripMean, 1))
          << QStringLiteral("时延最大(ms),%1").arg(whole(f.roundTripMost))
          << QStringLiteral("时延95%(ms),%1").arg(whole(f.roundTrip95))
          << QStringLiteral("吞吐量(字节/秒),%1").arg(f.bytesPerSecond, 0, 'f', 0)
          << directionLines(QStringLiteral("去程"), f.outbound)
          << directionLines(QStringLiteral("回程"), f.inbound);
    return lines;
}

std::optional<QString> CsvJournal::begin() {
    m_file.close();
    m_buffer.clear();
    m_lines = 0;
    m_failure.clear();
    // A new file each run: the old one goes with its name.
    m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/radiodemo-linktest-XXXXXX.csv"));
    // Cutting to zero length makes the run start without earlier rows, whatever file open() gives.
    if (!m_file.open() || !m_file.resize(0)) {
        m_failure = m_file.errorString();
        return QStringLiteral("无法建立导出用的临时文件：%1").arg(m_failure);
    }
    return std::nullopt;
}

void CsvJournal::add(const PacketFate &fate) {
    if (!m_file.isOpen() || failed())
        return;
    m_buffer += line(fate);
    m_buffer += "\r\n";
    // Counts rows accepted into the buffer, which may not have reached the file yet.
    ++m_lines;
    // The result is not needed here: a failure stays in m_failure and turns the next add() away.
    if (m_buffer.size() >= kBufferBytes)
        flush();
}

bool CsvJournal::flush() {
    if (m_buffer.isEmpty())
        return !failed();
    // A short write counts as a failure too. The buffer is emptied either way, so its rows are
    // never written twice.
    if (m_file.write(m_buffer) != m_buffer.size())
        m_failure = m_file.errorString();
    m_buffer.clear();
    return !failed();
}

std::optional<QString> CsvJournal::exportTo(const QString &path, const QStringList &head,
                                            const LinkFigures &figures, const QByteArray &held,
                                            const QStringList &tail) {
    // Two stages: the first flush moves this class's buffer into m_file, the second moves m_file's
    // own buffer to the system. Without both, the second handle opened below by name would miss
    // the latest rows.
    if (!m_file.isOpen() || !flush() || !m_file.flush())
        return QStringLiteral("导出失败：临时文件无法写入（%1）").arg(m_failure);
    outputfile::Replacement out;
    // The two-string arg() fills both places in one pass, so a "%2" within the path is not taken
    // for a placeholder.
    if (const auto reason = out.open(path))
        return QStringLiteral("无法写入 %1：%2").arg(path, *reason);
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the
    // Chinese text.
    out.write("\xEF\xBB\xBF");
    for (const QString &row : head)
        out.write(row.toUtf8() + "\r\n");
    if (!head.isEmpty())
        out.write("\r\n");
    out.write(columns().toUtf8() + "\r\n");
    // Reading through a separate handle leaves m_file's write position alone, so rows can still be
    // added after an export.
    QFile lines(m_file.fileName());
    if (!lines.open(QIODevice::ReadOnly))
        return QStringLiteral("导出失败：临时文件无法读取（%1）").arg(lines.errorString());
    QByteArray chunk;
    while (!(chunk = lines.read(kBufferBytes)).isEmpty())
        out.write(chunk);
    // Follows the last row directly, so it must consist of whole rows, each ending in CR LF; only
    // then does the next line end make a blank line before the summary.
    out.write(held);
    out.write("\r\n");
    for (const QString &row : summary(figures))
        out.write(row.toUtf8() + "\r\n");
    if (!tail.isEmpty())
        out.write("\r\n");
    for (const QString &row : tail)
        out.write(row.toUtf8() + "\r\n");
    if (const auto reason = out.commit())
        return QStringLiteral("无法写入 %1：%2").arg(path, *reason);
    return std::nullopt;
}
