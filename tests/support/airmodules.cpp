// Simulated modules on a channel, in a process of their own, for tests that need other processes
// on it (to kill, to stop, to run as another user). Each module is a radio link of its own, as
// a tool's simulated port has; it says what it hears, and talks over standard input and output:
//   usage: radiodemo_airmodules sim:CHANNEL[?options] COUNT BAUD
//   in:  "send N"          each module sends N bursts "IIII:K;" (its identity in hex, K from 0)
//   in:  "flood BYTES"     each module sends a numbered burst of BYTES every millisecond, for good
//   in:  "report"          one line per module: "report IIII SSSS=NEXT,... out-of-order=N
//                          received=N sent=N dropped=N dropped-on-arrival=N", then "stall MS": the
//                          longest the event loop was held up beyond its 10 ms timer since the
//                          modules were ready, or the mark
//   in:  "mark"            the longest stall is counted from now on
//   in:  "quit"
//   out: "ready IIII ...", "notice TEXT" for every notice, "report ..." as asked.

#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "sim/brokerchannel.h"
#include "support/airtally.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Bursts a broker's connection dropped before the module took them.
qint64 droppedOnArrival(const AirLink &link) {
    const auto *broker = qobject_cast<const BrokerChannel *>(&link.channel());
    return broker ? broker->droppedOnArrival() : 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: radiodemo_airmodules sim:CHANNEL[?options] COUNT BAUD\n", stderr);
        return 2;
    }
    const auto read = readAirOptions(QString::fromUtf8(argv[1]).mid(4));
    if (const QString *problem = std::get_if<QString>(&read)) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 2;
    }
    const int count = QByteArray(argv[2]).toInt();
    const int baud = QByteArray(argv[3]).toInt();

    std::vector<std::unique_ptr<AirLink>> links;
    std::vector<AirTally> tallies(static_cast<size_t>(count));
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        auto link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        QObject::connect(link.get(), &RadioLink::notice, &app,
                         [](const QString &text) { say("notice " + text.toUtf8()); });
        QObject::connect(
            link.get(), &RadioLink::heard, &app,
            [&tallies, i](const QByteArray &payload) { tallies[size_t(i)].hear(payload); });
        QObject::connect(link.get(), &RadioLink::becameReady, &app, [&] {
            if (++ready < count)
                return;
            QByteArray line = "ready";
            for (const auto &each : links)
                line += ' ' + airHex(each->identity());
            say(line);
        });
        link->tune(QByteArray::fromHex("433000433000"));
        links.push_back(std::move(link));
    }
    for (auto &link : links)
        link->powerOn(baud);

    QTimer flood;
    int floodBytes = 0;
    int floodNumber = 0;
    QObject::connect(&flood, &QTimer::timeout, &app, [&] {
        for (auto &link : links) {
            const QByteArray burst = numberedBurst(link->identity(), floodNumber);
            link->transmit(burst +
                           QByteArray(std::max<qsizetype>(0, floodBytes - burst.size()), 'f'));
        }
        ++floodNumber;
    });

    QElapsedTimer beat;
    qint64 longestGapMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, &app, [&] {
        if (beat.isValid())
            longestGapMs = std::max(longestGapMs, beat.restart() - 10);
        else
            beat.start();
    });
    heartbeat.start(10);

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            return QCoreApplication::quit();
        input.append(chunk, got);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            const QList<QByteArray> words = input.left(end).split(' ');
            input.remove(0, end + 1);
            if (words[0] == "send" && words.size() == 2) {
                for (auto &link : links)
                    for (int k = 0; k < words[1].toInt(); ++k)
                        link->transmit(numberedBurst(link->identity(), k));
            } else if (words[0] == "flood" && words.size() == 2) {
                floodBytes = words[1].toInt();
                flood.start(1);
            } else if (words[0] == "report") {
                for (size_t i = 0; i < links.size(); ++i) {
                    say("report " + airHex(links[i]->identity()) + ' ' + tallies[i].text() +
                        " sent=" + QByteArray::number(links[i]->sentBursts()) +
                        " dropped=" + QByteArray::number(links[i]->droppedBursts()) +
                        " dropped-on-arrival=" + QByteArray::number(droppedOnArrival(*links[i])));
                }
                say("stall " + QByteArray::number(longestGapMs));
            } else if (words[0] == "mark") {
                longestGapMs = 0;
                beat.restart();
            } else if (words[0] == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    return QCoreApplication::exec();
}
