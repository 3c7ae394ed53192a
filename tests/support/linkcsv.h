#pragma once

#include <QFile>
#include <QList>
#include <QStringList>

// A link test's export as the tests read it: the head (the settings, up to the columns), then
// each packet line's sequence (-1 where none) and status, in the file's order, then the
// summary's lines, then the sweep's (its columns and a line a step), if any.
struct LinkCsv {
    QStringList head;
    QList<qint64> sequences;
    QStringList statuses;
    QStringList summary;
    QStringList sweep;

    static LinkCsv read(const QString &path) {
        QFile file(path);
        LinkCsv csv;
        if (!file.open(QIODevice::ReadOnly))
            return csv;
        const QStringList lines =
            QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
        qsizetype at = 0;
        for (; at < lines.size() && !lines[at].startsWith(QStringLiteral("序号,")); ++at)
            csv.head << lines[at];
        for (++at; at < lines.size() && !lines[at].isEmpty(); ++at) {
            const QStringList fields = lines[at].split(u',');
            csv.sequences << (fields[0].isEmpty() ? -1 : fields[0].toLongLong());
            csv.statuses << fields.value(4);
        }
        for (++at; at < lines.size() && !lines[at].isEmpty(); ++at)
            csv.summary << lines[at];
        for (++at; at < lines.size() && !lines[at].isEmpty(); ++at)
            csv.sweep << lines[at];
        return csv;
    }
};
