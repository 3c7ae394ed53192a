// The link test's costs, measured in the real windows on the offscreen platform.
//
//   radiodemo_linkbench tool --target sim:NAME --mode send|echo --seconds S [--monitor]
//       One tool: the main window on port 2 = TARGET at 921 600 baud, the link test window in
//       that mode with 1024-byte packets every 10 ms (a send mode tool sends until the time is
//       up). With --monitor the packet view is open as well. Prints one line:
//       "tool MODE monitor=0|1 cpu_s=... wall_s=... sent=... received=... lost=... rss_kb=..."
//   radiodemo_linkbench plot --samples N --frames F
//       The plot drawn F times with N samples into an image: our painter, then Qt Charts (a
//       chart view with two line series, refilled each frame as the plot is). Prints
//       "plot painter us_per_frame=..." and "plot charts us_per_frame=... setup_ms=...".
//
// bench/linktest.py runs the two tools on one channel and the plot comparison.

#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "forms/linktest/lossplot.h"
#include "forms/packetview/packetview.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "toolkit/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString argument(const QStringList &args, const QString &name, const QString &otherwise = {}) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : otherwise;
}

// Every box is answered at once, as a user who clicks OK, and shown on stderr.
void answerBoxes() {
    msgbox::setWatcher([](QMessageBox &box) {
        std::fprintf(stderr, "box: %s\n", box.text().toUtf8().constData());
        if (!box.buttons().isEmpty())
            box.buttons().first()->click();
    });
}

int runTool(const QStringList &args) {
    const QString mode = argument(args, QStringLiteral("--mode"), QStringLiteral("send"));
    const double seconds =
        argument(args, QStringLiteral("--seconds"), QStringLiteral("20")).toDouble();
    const bool withMonitor = args.contains(QStringLiteral("--monitor"));
    PortRegistry &registry = PortRegistry::instance();
    registerSimulatedPorts(registry);
    const QStringList problems =
        registry.mapArguments({QStringLiteral("2=") + argument(args, QStringLiteral("--target"))});
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problems.join(u'\n')));
        return 2;
    }
    answerBoxes();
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
    window.Mode.setListIndex(mode == QLatin1String("echo") ? 1 : 0);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    window.Start_Click();
    // exit, not quit: quit closes the windows first, and the test must be read while they stand.
    QTimer::singleShot(int(seconds * 1000), qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const LinkFigures f = window.run().figures();
    std::printf("tool %s monitor=%d cpu_s=%.3f wall_s=%.3f sent=%llu received=%llu lost=%llu "
                "bytes_per_s=%.0f rss_kb=%ld\n",
                qPrintable(mode), withMonitor ? 1 : 0, cpu, double(wall.elapsed()) / 1000,
                static_cast<unsigned long long>(f.sent),
                static_cast<unsigned long long>(f.received),
                static_cast<unsigned long long>(f.lost), f.bytesPerSecond, maxRssKb());
    std::fflush(stdout);
    window.run().stop();
    Form::unloadAll();
    return 0;
}

// A plot as a run leaves it after ten minutes: loss and round trips that wander.
void fill(LinkRun::Plot &plot, int samples) {
    for (int i = 0; i < samples; ++i)
        plot.push({qint64(i) * 250, 20 + 5 * std::sin(i / 30.0), 230 + 20 * std::cos(i / 7.0)});
}

int runPlot(const QStringList &args) {
    const int samples = argument(args, QStringLiteral("--samples"), QStringLiteral("2400")).toInt();
    const int frames = argument(args, QStringLiteral("--frames"), QStringLiteral("200")).toInt();
    QImage image(520, 200, QImage::Format_ARGB32_Premultiplied);

    LinkRun run([](const QByteArray &) {}, [] { return qint64(0); });
    LinkRun::Plot plot;
    fill(plot, samples);
    LossPlot painter(plot);
    painter.resize(image.size());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i)
        painter.render(&image);
    std::printf("plot painter us_per_frame=%.0f\n", double(clock.nsecsElapsed()) / 1000 / frames);

    clock.restart();
    auto *chart = new QChart;
    auto *loss = new QLineSeries;
    auto *trips = new QLineSeries;
    chart->addSeries(loss);
    chart->addSeries(trips);
    auto *time = new QValueAxis;
    auto *share = new QValueAxis;
    auto *ms = new QValueAxis;
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(share, Qt::AlignLeft);
    chart->addAxis(ms, Qt::AlignRight);
    loss->attachAxis(time);
    loss->attachAxis(share);
    trips->attachAxis(time);
    trips->attachAxis(ms);
    chart->legend()->hide();
    QChartView view(chart);
    view.resize(image.size());
    const double setupMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    QList<QPointF> lossPoints;
    QList<QPointF> tripPoints;
    for (int i = 0; i < frames; ++i) {
        lossPoints.clear();
        tripPoints.clear();
        for (std::size_t s = 0; s < plot.size(); ++s) {
            lossPoints << QPointF(double(plot[s].atMs) / 1000, plot[s].lossPercent);
            tripPoints << QPointF(double(plot[s].atMs) / 1000, plot[s].roundTripMs);
        }
        loss->replace(lossPoints);
        trips->replace(tripPoints);
        time->setRange(lossPoints.first().x(), lossPoints.last().x());
        share->setRange(0, 100);
        ms->setRange(0, 300);
        static_cast<QWidget &>(view).render(&image);
    }
    std::printf("plot charts us_per_frame=%.0f setup_ms=%.1f\n",
                double(clock.nsecsElapsed()) / 1000 / frames, setupMs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("tool"))
        return runTool(args);
    if (args.size() > 1 && args[1] == QLatin1String("plot"))
        return runPlot(args);
    std::fputs("usage: radiodemo_linkbench tool|plot ...\n", stderr);
    return 2;
}
