// The tool as a user runs it, driven by the harness over stdin/stdout: the main window shown on
// whatever platform QT_QPA_PLATFORM names, port 2 mapped to a device, opened through the tool's
// own opening routine, then receiving. The harness feeds the device from outside and asks for
// figures with one-word commands; every answer is one line.
//
//   radiodemo_benchdriver --port /dev/pts/N [--form char|hex] [--log FILE]
//
// With --log the session log writes every byte that passes to FILE, as `radiodemo --log` does.
//
// Lines printed: "shown MS" (monotonic time since $BENCH_T0_NS), "opened 0|1 TEXT", and one
// line for each command:
//   stats          -> "stats utime stime maxrss_kb vcsw ivcsw taken"
//   heap           -> "heap in_use_kb free_kb mmapped_kb": the allocator's view of the heap
//   expect N       -> "done N checks violations" once N more bytes were taken
//   watch          -> checks the receive area's rules after every receive event from now on
//   until T        -> "done 0 checks violations" once T bytes were taken since the start
//   check          -> "check ok|FAIL length selstart shown_caret shown_end"
//   drawn          -> "drawn rows_painted layouts_made" of the receive area since it was made
//   send BYTES     -> starts a send of BYTES characters in character form; "sent ..." after
//                     "stop" comes in
//   quit

#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "toolkit/msgbox.h"
#include "toolkit/textview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <limits>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void say(const QString &line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The first paint of the main window: the moment a user sees it.
class FirstPaint : public QObject {
public:
    bool seen = false;
    qint64 atNs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!seen && event->type() == QEvent::Paint) {
            seen = true;
            atNs = monotonicNs();
        }
        return QObject::eventFilter(watched, event);
    }
};

struct ReceiveRules {
    quint64 checks = 0;
    quint64 violations = 0;
    QString firstViolation;

    void check(demo &main) {
        ++checks;
        const int length = main.Text1.textLength();
        const int caret = main.Text1.SelStart();
        if (length >= 2400 || caret != length) {
            if (violations++ == 0)
                firstViolation = QStringLiteral("length %1 caret %2").arg(length).arg(caret);
        }
    }
};

// The send test: the window's event loop must keep turning while the bytes go out.
struct SendProbe {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 maxGapNs = 0;
    qint64 startNs = 0;
    qint64 clickNs = 0;
    qint64 pasteNs = 0;
    int ticks = 0;
};

QString makeText(int characters) {
    static const QString line =
        QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\r\n");
    QString text;
    text.reserve(characters + line.size());
    while (text.size() < characters)
        text += line;
    text.truncate(characters);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    const qint64 t0 = qEnvironmentVariableIsSet("BENCH_T0_NS")
                          ? qEnvironmentVariable("BENCH_T0_NS").toLongLong()
                          : monotonicNs();
    QApplication app(argc, argv);
    QString port;
    QString form = QStringLiteral("char");
    QString logPath;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--port"))
            port = args[++i];
        else if (args[i] == QLatin1String("--form"))
            form = args[++i];
        else if (args[i] == QLatin1String("--log"))
            logPath = args[++i];
    }
    if (port.isEmpty()) {
        std::fputs("usage: radiodemo_benchdriver --port PATH [--form char|hex]\n", stderr);
        return 2;
    }

    demo &main = demo::instance();
    FirstPaint firstPaint;
    main.Load();
    main.window()->installEventFilter(&firstPaint);
    main.Show();
    while (!firstPaint.seen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    main.window()->removeEventFilter(&firstPaint);
    say(QStringLiteral("shown %1").arg(double(firstPaint.atNs - t0) / 1e6, 0, 'f', 2));

    if (!logPath.isEmpty()) {
        if (const auto error = main.sessionlog.start(logPath)) {
            std::fprintf(stderr, "%s\n", error->toUtf8().constData());
            return 2;
        }
    }
    PortRegistry::instance().map(2, port);
    QString boxText;
    msgbox::setWatcher([&boxText](QMessageBox &box) {
        boxText = box.text();
        if (!box.buttons().isEmpty())
            box.buttons().first()->click();
    });
    if (form == QLatin1String("hex"))
        main.Check2.setValue(1);
    const bool opened = main.opencomport(QStringLiteral("115200"), QStringLiteral("2"));
    say(QStringLiteral("opened %1 %2").arg(opened ? 1 : 0).arg(boxText));
    // Boxes after the opening (a lost port) are answered too, and shown on stderr.
    msgbox::setWatcher([](QMessageBox &box) {
        std::fprintf(stderr, "box: %s\n", box.text().toUtf8().constData());
        if (!box.buttons().isEmpty())
            box.buttons().first()->click();
    });

    ReceiveRules rules;
    bool checking = false;
    quint64 expectTarget = 0;
    quint64 expectCount = 0;
    auto finishExpect = [&] {
        checking = false;
        // The widget shows the model at the next turn; report after it did.
        QTimer::singleShot(0, &app, [&, count = expectCount] {
            rules.check(main);
            say(QStringLiteral("done %1 %2 %3 %4")
                    .arg(count)
                    .arg(rules.checks)
                    .arg(rules.violations)
                    .arg(rules.firstViolation));
        });
    };
    QObject::connect(&main.MSComm1, &MSComm::OnComm, &app, [&] {
        if (!checking)
            return;
        rules.check(main);
        if (main.MSComm1.bytesTaken() >= expectTarget)
            finishExpect();
    });

    SendProbe probe;
    probe.ticker.setInterval(5);
    QObject::connect(&probe.ticker, &QTimer::timeout, &app, [&probe] {
        const qint64 now = monotonicNs();
        probe.maxGapNs = std::max(probe.maxGapNs, now - probe.lastTickNs);
        probe.lastTickNs = now;
        ++probe.ticks;
    });

    auto command = [&](const QString &line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString &verb = words[0];
        if (verb == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else if (verb == QLatin1String("stats")) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            say(QStringLiteral("stats %1 %2 %3 %4 %5 %6")
                    .arg(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, 0, 'f', 6)
                    .arg(usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, 0, 'f', 6)
                    .arg(usage.ru_maxrss)
                    .arg(usage.ru_nvcsw)
                    .arg(usage.ru_nivcsw)
                    .arg(main.MSComm1.bytesTaken()));
        } else if (verb == QLatin1String("heap")) {
            const struct mallinfo2 info = mallinfo2();
            say(QStringLiteral("heap %1 %2 %3")
                    .arg(info.uordblks / 1024)
                    .arg(info.fordblks / 1024)
                    .arg(info.hblkhd / 1024));
        } else if (verb == QLatin1String("expect") && words.size() > 1) {
            expectCount = words[1].toULongLong();
            expectTarget = main.MSComm1.bytesTaken() + expectCount;
            rules = ReceiveRules{};
            checking = true;
            if (main.MSComm1.bytesTaken() >= expectTarget)
                finishExpect();
        } else if (verb == QLatin1String("watch")) {
            rules = ReceiveRules{};
            expectCount = 0;
            expectTarget = std::numeric_limits<quint64>::max();
            checking = true;
        } else if (verb == QLatin1String("until") && words.size() > 1) {
            expectTarget = words[1].toULongLong();
            checking = true;
            if (main.MSComm1.bytesTaken() >= expectTarget)
                finishExpect();
        } else if (verb == QLatin1String("check")) {
            const int length = main.Text1.textLength();
            const int caret = main.Text1.SelStart();
            auto *view = qobject_cast<TextView *>(main.Text1.widget());
            int shownCaret = -1;
            int shownEnd = -1;
            bool scrolledToEnd = false;
            if (view) {
                shownCaret = view->position();
                shownEnd = view->length();
                // The caret at the end must also be in view.
                scrolledToEnd = view->viewport()->rect().contains(view->caretRect().center());
            }
            const bool ok = length < 2400 && caret == length && shownCaret == shownEnd &&
                            scrolledToEnd && main.MSComm1.PortOpen();
            say(QStringLiteral("check %1 %2 %3 %4 %5 %6")
                    .arg(ok ? QStringLiteral("ok") : QStringLiteral("FAIL"))
                    .arg(length)
                    .arg(caret)
                    .arg(shownCaret)
                    .arg(shownEnd)
                    .arg(scrolledToEnd ? 1 : 0));
        } else if (verb == QLatin1String("drawn")) {
            const auto *view = qobject_cast<TextView *>(main.Text1.widget());
            say(QStringLiteral("drawn %1 %2")
                    .arg(view ? view->rowsPainted() : 0)
                    .arg(view ? view->layoutsMade() : 0));
        } else if (verb == QLatin1String("send") && words.size() > 1) {
            const QString text = makeText(words[1].toInt());
            main.Check1.setValue(0);
            qint64 start = monotonicNs();
            main.Text2.setText(text);
            main.Text2.flushToWidget();
            probe.pasteNs = monotonicNs() - start;
            probe.maxGapNs = 0;
            probe.ticks = 0;
            probe.startNs = monotonicNs();
            main.Command3_Click();
            probe.clickNs = monotonicNs() - probe.startNs;
            probe.lastTickNs = monotonicNs();
            probe.ticker.start();
        } else if (verb == QLatin1String("stop")) {
            probe.ticker.stop();
            const qint64 total = monotonicNs() - probe.startNs;
            say(QStringLiteral("sent paste_ms %1 click_ms %2 max_gap_ms %3 ticks %4 total_ms %5")
                    .arg(probe.pasteNs / 1e6, 0, 'f', 1)
                    .arg(probe.clickNs / 1e6, 0, 'f', 1)
                    .arg(probe.maxGapNs / 1e6, 0, 'f', 1)
                    .arg(probe.ticks)
                    .arg(total / 1e6, 0, 'f', 1));
        } else {
            say(QStringLiteral("error unknown command %1").arg(line));
        }
    };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            command(line);
        }
    });

    const int code = QApplication::exec();
    Form::unloadAll();
    return code;
}
