#pragma once

#include <QString>
#include <optional>

// What the main window's status line tells, as plain values.
struct StatusFacts {
    bool open = false;
    int port = 0;
    QString device;   // the device path, or "sim"
    QString settings; // as opened: "1200,n,8,1"
    bool modemLines = true;
    bool dtr = false;
    bool dsr = false;               // as the last arrival carried it
    quint64 received = 0;           // payload bytes received
    quint64 sent = 0;               // payload bytes sent
    quint64 replies = 0;            // module replies parsed
    std::optional<quint64> dropped; // received bytes the full receive buffer had to drop
    QString progress;               // a send under way, or empty

    bool operator==(const StatusFacts &) const = default;
};

// One line: "COM2 → /dev/ttyUSB0 · 1200,n,8,1 · DTR ● DSR ○ · 收 12 345 · 发 678 · 应答 9",
// "未打开" for a closed port, "无" for modem lines the device lacks, the progress of a send at
// the end.
QString statustext(const StatusFacts &facts);

// A count with a thin gap between groups of three digits: 12 345.
QString groupedcount(quint64 count);
