// A link test left running, its memory and round trip followed, in the real windows on the
// offscreen platform.
//
//   radiodemo_linksoak [--target sim] [--minutes M] [--no-monitor] [--csv PATH]
//       The main window on port 2 = TARGET (the simulated module unless told) at 921 600 baud,
//       the packet view open (unless --no-monitor) and the link test in 发送 with 1024-byte
//       packets every 10 ms and no end, for M minutes (10 unless told). At 10 s and then every
//       minute it prints one line, and with --csv writes one row:
//       "sample minute=... rss_kb=... heap_kb=... sent=... received=... lost=... in_flight=...
//        trip_mean_ms=... trip_high_ms=... trip_most_ms=..."
//       (trip_mean_ms and trip_high_ms: the mean, and the highest quarter-second mean, of the
//       round trips of the last 10 s; trip_most_ms: the longest since the start). At the end,
//       "end ..." with the figures as the test stopped.
//
// The simulated module runs on the wall clock, so an hour of the line takes an hour.

#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "toolkit/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

QString argument(const QStringList &args, const QString &name, const QString &otherwise = {}) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : otherwise;
}

// Resident memory now, from the kernel's own count.
long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The heap in use, as malloc counts it: what the process holds, apart from pages it keeps.
long heapKb() {
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

struct Trips {
    double mean = -1;
    double high = -1;
};

// The round trips of the plot's last `spanMs`.
Trips recentTrips(const LinkRun::Plot &plot, qint64 spanMs) {
    Trips trips;
    if (plot.size() == 0)
        return trips;
    const qint64 from = plot.back().atMs - spanMs;
    double sum = 0;
    int count = 0;
    for (std::size_t i = plot.size(); i-- > 0 && plot[i].atMs > from;) {
        if (plot[i].roundTripMs < 0)
            continue;
        sum += plot[i].roundTripMs;
        ++count;
        trips.high = std::max(trips.high, plot[i].roundTripMs);
    }
    if (count > 0)
        trips.mean = sum / count;
    return trips;
}

QString figuresText(const LinkFigures &f) {
    return QStringLiteral("sent=%1 received=%2 lost=%3 in_flight=%4 trip_most_ms=%5")
        .arg(f.sent)
        .arg(f.received)
        .arg(f.lost)
        .arg(qint64(f.sent) - qint64(f.received) - qint64(f.lost))
        .arg(f.roundTripMost.value_or(-1));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double minutes =
        argument(args, QStringLiteral("--minutes"), QStringLiteral("10")).toDouble();
    const bool withMonitor = !args.contains(QStringLiteral("--no-monitor"));
    PortRegistry &registry = PortRegistry::instance();
    registerSimulatedPorts(registry);
    const QStringList problems = registry.mapArguments(
        {QStringLiteral("2=") + argument(args, QStringLiteral("--target"), QStringLiteral("sim"))});
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problems.join(u'\n')));
        return 2;
    }
    QFile csv(argument(args, QStringLiteral("--csv")));
    QTextStream rows(&csv);
    if (!csv.fileName().isEmpty()) {
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(csv.fileName()));
            return 2;
        }
        rows << "minute,rss_kb,heap_kb,sent,received,lost,in_flight,trip_mean_ms,trip_high_ms,"
                "trip_most_ms\n";
    }
    // Every box is answered at once, as a user who clicks OK, and shown on stderr.
    msgbox::setWatcher([](QMessageBox &box) {
        std::fprintf(stderr, "box: %s\n", box.text().toUtf8().constData());
        if (!box.buttons().isEmpty())
            box.buttons().first()->click();
    });
    demo &main = demo::instance();
    main.Show();
    if (!main.opencomport(QStringLiteral("921600"), QStringLiteral("2")))
        return 1;
    // The module's start report comes about 0.3 s after the opening.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (withMonitor)
        main.showpacketview();
    main.showlinktest();
    linktest &window = linktest::instance();
    window.PacketBytes.setValue(1024);
    window.Interval.setValue(10);
    window.Packets.setValue(0);
    window.Mode.setListIndex(0);
    std::printf("link soak: %s, 921600 baud, 1024 bytes every 10 ms, packet view %s, %.1f min\n",
                qPrintable(registry.targetOf(2)), withMonitor ? "open" : "closed", minutes);
    std::fflush(stdout);

    QElapsedTimer wall;
    wall.start();
    window.Start_Click();
    const auto sample = [&] {
        const double minute = double(wall.elapsed()) / 60'000;
        const LinkFigures f = window.run().figures();
        const Trips trips = recentTrips(window.run().plot(), 10'000);
        const long rss = residentKb();
        const long heap = heapKb();
        std::printf("sample minute=%.2f rss_kb=%ld heap_kb=%ld %s trip_mean_ms=%.1f "
                    "trip_high_ms=%.1f\n",
                    minute, rss, heap, qPrintable(figuresText(f)), trips.mean, trips.high);
        std::fflush(stdout);
        if (csv.isOpen()) {
            rows << QString::number(minute, 'f', 2) << ',' << rss << ',' << heap << ',' << f.sent
                 << ',' << f.received << ',' << f.lost << ','
                 << qint64(f.sent) - qint64(f.received) - qint64(f.lost) << ','
                 << QString::number(trips.mean, 'f', 1) << ','
                 << QString::number(trips.high, 'f', 1) << ',' << f.roundTripMost.value_or(-1)
                 << '\n';
            rows.flush();
        }
    };
    QTimer::singleShot(10'000, qApp, sample);
    QTimer minutely;
    minutely.setInterval(60'000);
    QObject::connect(&minutely, &QTimer::timeout, qApp, sample);
    minutely.start();
    // exit, not quit: quit closes the windows first, and the test must be read while they stand.
    QTimer::singleShot(int(minutes * 60'000) + 500, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    minutely.stop();
    const LinkFigures before = window.run().figures();
    window.run().stop();
    const LinkFigures after = window.run().figures();
    std::printf("end running: %s\n", qPrintable(figuresText(before)));
    std::printf("end stopped: %s rss_kb=%ld\n", qPrintable(figuresText(after)), residentKb());
    std::fflush(stdout);
    Form::unloadAll();
    return 0;
}
