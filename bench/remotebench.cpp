// radiodemo_remotebench: the tool's main window on its own device and through a port agent over
// a loopback mosquitto: a query's time from the click on 频率(&F) to the decoded reply in its
// field (the virtual UART answering as the module does, DSR marking the reply), and a payload's
// throughput against the line's rate (a pseudo-terminal whose far end takes bytes at the pace of
// the baud rate: the virtual UART takes one byte per look and cannot pace 921 600 baud).
//
// Usage: radiodemo_remotebench [--queries N] [--bytes N] [--query-baud B] [--payload-baud B]
// Prints a Markdown table. Needs mosquitto on the PATH.

#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "remote/remoteports.h"
#include "serial/portregistry.h"
#include "support/agentthread.h"
#include "support/airengines.h"
#include "support/formtesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/virtualuart.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    std::vector<double> queryMs;
    double payloadSeconds = 0;
    bool ok = false;
};

// Runs the event loop until `done`, looking every millisecond; false after `timeoutMs`.
template <class Done> bool spinUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QTest::qSleep(0);
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

bool openPort(const QString &target, int baud) {
    PortRegistry::instance().map(2, target);
    demo::instance().Show();
    return demo::instance().opencomport(QString::number(baud), QStringLiteral("2"));
}

void closePort() {
    MessageBoxes closeAnyway;
    closeAnyway.setAnswer(QStringLiteral("确定"));
    Form::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<double> queries(const QString &target, int baud, int count, const MqttBroker *broker) {
    std::vector<double> times;
    VirtualUart uart(baud);
    uart.answerAsModule(true);
    std::unique_ptr<AgentThread> agent;
    if (broker) {
        agent = std::make_unique<AgentThread>(uart.devicePath(),
                                              std::get<RemoteAddress>(readRemoteAddress(
                                                  target.mid(QStringLiteral("remote:").size()))));
        if (!agent->waitPresent(10000))
            return times;
    }
    if (!openPort(broker ? target : uart.devicePath(), baud))
        return times;
    mulesets &window = mulesets::instance();
    formtesting::whileModal(
        window, [] { demo::instance().Command4_Click(); },
        [&] {
            for (int i = 0; i < count; ++i) {
                window.Text1.setText(QString());
                QElapsedTimer clock;
                clock.start();
                window.Command1_Click();
                if (!spinUntil(
                        [&] { return window.Text1.Text() == QStringLiteral("433000,433000"); },
                        10000))
                    return;
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
                spinUntil([] { return false; }, 20); // the module's line settles
            }
        });
    closePort();
    return times;
}

// The far end of a pseudo-terminal taking bytes at a line's pace (10 bits a byte at `baud`): what
// the kernel's buffer holds beyond that waits, as on a UART, and the writer is held back.
class PacedReader {
public:
    PacedReader(int fd, int baud, qint64 expected) {
        m_thread = std::thread([this, fd, baud, expected] {
            QElapsedTimer clock;
            clock.start();
            char buffer[4096];
            while (!m_stop && m_taken < expected && clock.elapsed() < 600'000) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 1) <= 0)
                    continue;
                if (m_taken == 0)
                    clock.restart(); // the line starts with its first byte
                const qint64 allowed = clock.nsecsElapsed() / 1000 * baud / 10'000'000 + 1;
                const qint64 room = std::min<qint64>(allowed - m_taken, sizeof buffer);
                if (room <= 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                const ssize_t got = ::read(fd, buffer, size_t(room));
                if (got > 0)
                    m_taken += got;
            }
            m_seconds = double(clock.nsecsElapsed()) / 1e9;
        });
    }
    ~PacedReader() {
        m_stop = true;
        m_thread.join();
    }
    // Seconds from the first byte to the last, once `expected` have come.
    double wait() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_seconds;
    }
    qint64 taken() const { return m_taken; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_taken{0};
    double m_seconds = 0;
};

// A payload through the main window to a line at `baud`: the seconds from its first byte on the
// line to its last (the line's own time is bytes * 10 / baud), or -1 if it did not all come.
double payload(const QString &target, int baud, int bytes, const MqttBroker *broker) {
    Pty pty;
    std::unique_ptr<AgentThread> agent;
    if (broker) {
        agent = std::make_unique<AgentThread>(
            pty.slavePath(), std::get<RemoteAddress>(
                                 readRemoteAddress(target.mid(QStringLiteral("remote:").size()))));
        if (!agent->waitPresent(10000))
            return -1;
    }
    if (!openPort(broker ? target : pty.slavePath(), baud))
        return -1;
    QByteArray text(bytes, 'x');
    for (int i = 0; i < bytes; i += 64)
        text[i] = char('A' + (i / 64) % 26);
    demo::instance().Text2.setText(QString::fromLatin1(text));
    PacedReader line(pty.masterFd(), baud, bytes);
    demo::instance().Command3_Click();
    spinUntil([&] { return line.taken() >= bytes; }, 600'000);
    const double seconds = line.wait();
    const bool complete = line.taken() >= bytes;
    closePort();
    return complete ? seconds : -1;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption queryCount(QStringLiteral("queries"), QStringLiteral("queries"),
                                        QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption payloadBytes(QStringLiteral("bytes"), QStringLiteral("payload"),
                                          QStringLiteral("N"), QStringLiteral("200000"));
    const QCommandLineOption queryBaud(QStringLiteral("query-baud"), QStringLiteral("baud"),
                                       QStringLiteral("B"), QStringLiteral("115200"));
    const QCommandLineOption payloadBaud(QStringLiteral("payload-baud"), QStringLiteral("baud"),
                                         QStringLiteral("B"), QStringLiteral("921600"));
    parser.addOptions({queryCount, payloadBytes, queryBaud, payloadBaud});
    parser.process(app);
    const int count = parser.value(queryCount).toInt();
    const int bytes = parser.value(payloadBytes).toInt();
    const int qBaud = parser.value(queryBaud).toInt();
    const int pBaud = parser.value(payloadBaud).toInt();

    QTemporaryDir folder;
    // As the README configures a broker for remote ports: no Nagle wait on its side either.
    MqttBroker broker(folder.path(), QStringLiteral("allow_anonymous true\nset_tcp_nodelay true"));
    if (!broker.start()) {
        std::fputs("radiodemo_remotebench: mosquitto did not start\n", stderr);
        return 1;
    }
    registerRemotePorts(PortRegistry::instance());
    // Every box the tool shows is answered; what they said goes to standard error at the end.
    MessageBoxes boxes;
    const QString remote = QStringLiteral("remote:bench@127.0.0.1:%1").arg(broker.port());
    const double lineSeconds = double(bytes) * 10 / pBaud;

    std::printf("| port | query at %d baud: median | p90 | payload of %d bytes at %d baud | "
                "of the line's rate |\n|---|---:|---:|---:|---:|\n",
                qBaud, bytes, pBaud);
    for (const bool throughAgent : {false, true}) {
        const MqttBroker *via = throughAgent ? &broker : nullptr;
        const std::vector<double> times = queries(remote, qBaud, count, via);
        const double seconds = payload(remote, pBaud, bytes, via);
        std::printf("| %s | %.1f ms | %.1f ms | %.2f s | %.1f %% |\n",
                    throughAgent ? "remote (agent, loopback broker)" : "local device",
                    median(times), percentile(times, 0.9), seconds,
                    seconds > 0 ? 100 * lineSeconds / seconds : 0.0);
        std::fflush(stdout);
        if (times.size() != size_t(count) || seconds < 0) {
            std::fprintf(stderr, "boxes: %s\n",
                         qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            std::fprintf(stderr, "radiodemo_remotebench: %s run incomplete (%zu queries)\n",
                         throughAgent ? "remote" : "local", times.size());
            return 1;
        }
    }
    std::fprintf(stderr, "boxes: %s\n", qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    return 0;
}
