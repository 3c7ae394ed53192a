#pragma once

#include "linktest/linktally.h"

#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <optional>

// The export's lines, one a packet in sequence order, written as the packets' fates become final
// to a temporary file of its own, so that a run of any length holds none of them in memory.
// Export writes the test's settings, the columns, these lines, the lines not yet final, then a
// summary, to the file the user chose, in UTF-8 with a byte order mark (spreadsheets read it so).
class CsvJournal {
public:
    // The header line.
    static QString columns();
    // One line: sequence, send time, arrival time (empty when lost), round trip, status.
    static QByteArray line(const PacketFate &fate);
    static QString statusWord(PacketFate::Status status);
    // The summary's lines: "已发,100" and so on.
    static QStringList summary(const LinkFigures &figures);

    // Starts afresh; the reason in Chinese when the temporary file cannot be made.
    std::optional<QString> begin();
    void add(const PacketFate &fate);
    // `head` ("包长,32" and so on, then a blank line), the lines so far, `held` (lines not yet
    // final, as they read now), the summary and, after a blank line, `tail` where there is one
    // (the sweep's steps), to `path`; the reason when that fails.
    std::optional<QString> exportTo(const QString &path, const QStringList &head,
                                    const LinkFigures &figures, const QByteArray &held = {},
                                    const QStringList &tail = {});
    qint64 lines() const { return m_lines; }
    bool failed() const { return !m_failure.isEmpty(); }

private:
    QTemporaryFile m_file;
    QByteArray m_buffer;
    qint64 m_lines = 0;
    QString m_failure;
    bool flush();
};
