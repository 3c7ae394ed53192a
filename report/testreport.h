#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a link test's report tells, each part as the window and the export have it.
struct TestReport {
    QString date;       // when the report was made
    QStringList port;   // the export's head: "串口,COM2", "波特率,…", "信道选项,…"
    QStringList module; // the module's answers: "频率,433000,433000", … "未知" where none came
    QStringList settings; // "模式,发送", "包长,32", …
    QStringList figures;  // the window's figure texts
    QImage plot;          // the loss rate and round trip plot
    QStringList sweepColumns;
    QList<QStringList> sweepRows; // none when no sweep ran
    QImage sweepPlot;
    QString csvFile; // the export's file name; empty when none was written
};

// The tool's version, as the build names it.
QString toolVersion();
// Writes `report` as a PDF of one page or two (A4, Qt's own PDF writer) in `font`, a CJK face;
// the reason in Chinese when it cannot.
std::optional<QString> writeTestReport(const QString &path, const TestReport &report,
                                       const QFont &font);
