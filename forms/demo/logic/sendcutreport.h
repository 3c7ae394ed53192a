#pragma once

#include "forms/demo/logic/sendprogress.h"

#include <QString>

// How a send cut short is told: what cut it decides its line in the session log, and a cut by
// the port's closing or loss is told once more, in the box about that closing or loss.
class SendCutReport {
public:
    enum class Cut {
        PortClosed,   // by the tool, or lost with its device
        Stop,         // Esc, or 停止发送
        WindowClosed, // the main window closed with the send under way
    };

    // What cuts the next send that ends with bytes dropped; by the port's closing unless said.
    void expect(Cut cut) { m_cause = cut; }
    Cut expected() const { return m_cause; }
    // A send ended with bytes dropped: its line for the session log. A cut by the port's
    // closing keeps its report for the box about the closing.
    QString cut(const SendProgress &ended);
    // The report kept for the box about the port's closing or loss, once; empty when none.
    QString takeReport();

    // What the box of a stop says.
    static QString stopped(const SendProgress &ended);

private:
    Cut m_cause = Cut::PortClosed;
    QString m_report;
};
