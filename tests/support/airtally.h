/*
 * Numbers bursts, tallies them where they are heard, and drives the process that does so. AirTally
 * compares each burst with the number expected next from its sender; AirModules writes commands to
 * the child's standard input and sorts the lines that come back by their first word. Those lines
 * are read on QProcess signals, so waitReady() and report() keep the event loop running while they
 * wait. Call waitReady() first, because report() counts its answers against the identities.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QProcess>
#include <QtTest>
#include <cstdint>

#include "support/airengines.h"

// Numbered bursts, "IIII:K;", and what a module heard of them from each sender.

inline QByteArray airHex(uint16_t value) {
    // Pads to four digits, so 42 becomes 002A; readLines() relies on that width to cut the
    // identity off a report.
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

inline QByteArray numberedBurst(uint16_t sender, int number) {
    return airHex(sender) + ':' + QByteArray::number(number) + ';';
}

struct AirTally {
    QMap<QByteArray, int> next; // by sender: the number it should send next
    int outOfOrder = 0;         // bursts that did not come next, lost or doubled before them
    qint64 received = 0;

    void hear(const QByteArray &payload) {
        // One payload may hold several bursts: "002A:0;002A:1;ff" gives two, and the filler after
        // the last semicolon has no colon and is skipped.
        for (const QByteArray &burst : payload.split(';')) {
            const qsizetype colon = burst.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray sender = burst.left(colon);
            const int number = burst.mid(colon + 1).toInt();
            if (number != next.value(sender, 0))
                ++outOfOrder;
            // Counting resumes from the number heard, so one gap counts once: after 0, 1, 3, 4
            // only the 3 is out of order, as 2 was expected and then 4 is.
            next[sender] = number + 1;
            ++received;
        }
    }
    // "SSSS=NEXT,... out-of-order=N received=N"
    QByteArray text() const {
        QByteArrayList heard;
        for (auto it = next.cbegin(); it != next.cend(); ++it)
            heard << it.key() + '=' + QByteArray::number(it.value());
        return heard.join(',') + " out-of-order=" + QByteArray::number(outOfOrder) +
               " received=" + QByteArray::number(received);
    }
};

// Simulated modules in a process of their own (tests/support/airmodules.cpp).
class AirModules {
public:
    AirModules(const QString &target, int count, int baud, int asUser = -1) {
        tieToThisProcess(m_process, asUser);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Connected before the start, so that no early line goes unread.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.start(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/radiodemo_airmodules"),
                        {target, QString::number(count), QString::number(baud)});
    }
    ~AirModules() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool waitReady(int timeoutMs = 60000) {
        return QTest::qWaitFor([&] { return !identities.isEmpty(); }, timeoutMs);
    }
    void command(const QByteArray &line) { m_process.write(line + '\n'); }
    // What each of its modules heard, by identity, once it has answered.
    QMap<QByteArray, QByteArray> report(int timeoutMs = 30000) {
        // Old answers would satisfy the wait below at once. On a timeout the map holds just the
        // modules that answered.
        reports.clear();
        command("report");
        static_cast<void>(
            QTest::qWaitFor([&] { return reports.size() >= identities.size(); }, timeoutMs));
        return reports;
    }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    QByteArrayList identities;
    QByteArrayList notices;
    QMap<QByteArray, QByteArray> reports;
    // Stays -1 until a first "stall" line has been read.
    qint64 longestStallMs = -1; // with the last report

private:
    // A read may end in the middle of a line; the rest stays in m_output until its newline
    // arrives.
    void readLines() {
        m_output += m_process.readAllStandardOutput();
        for (qsizetype end; (end = m_output.indexOf('\n')) >= 0;) {
            const QByteArray line = m_output.left(end);
            m_output.remove(0, end + 1);
            if (line.startsWith("ready "))
                identities = line.mid(6).split(' ');
            else if (line.startsWith("notice "))
                notices << line.mid(7);
            else if (line.startsWith("stall "))
                longestStallMs = line.mid(6).toLongLong();
            else if (line.startsWith("report ")) {
                // From "report 002A 002B=5 ..." the key is 002A and the value starts at 002B, past
                // the space.
                const QByteArray rest = line.mid(7);
                reports[rest.left(4)] = rest.mid(5);
            }
        }
    }

    QProcess m_process;
    QByteArray m_output;
};
