// One tool on a simulated channel, for tests that need a second tool process: the real main window
// with its serial control, port 2 mapped to the target given as the first argument. Opens the port
// at 19200 baud, answers its message boxes, and then talks over standard input and output:
//   in:  "send HEX"  puts the UTF-8 text HEX into the send area and clicks "发送数据(&T)"
//   in:  "quit"      closes the main window, as the user ends the tool
//   out: "ready", then "recv HEX" with the receive area's whole text each time it changes.

#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/msgboxes.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: radiodemo_airtool sim:CHANNEL[?options]\n", stderr);
        return 2;
    }
    PortRegistry &registry = PortRegistry::instance();
    registerSimulatedPorts(registry);
    const QStringList problems = registry.mapArguments({QStringLiteral("2=") + argv[1]});
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problems.join(u'\n')));
        return 2;
    }
    MessageBoxes boxes;
    demo &main = demo::instance();
    QObject::connect(&main, &Form::unloaded, &app, [] {
        Form::unloadAll();
        QCoreApplication::quit();
    });
    main.Show();
    if (!main.opencomport(QStringLiteral("19200"), QStringLiteral("2")) || !boxes.waitFor(2)) {
        std::fprintf(stderr, "airtool: %s\n", qPrintable(boxes.texts().join(u'|')));
        return 1;
    }
    say("ready");

    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (main.isLoaded() && main.Text1.Text() != shown) {
            shown = main.Text1.Text();
            say("recv " + shown.toUtf8().toHex());
        }
    });
    watch.start(20);

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            stdinReady.setEnabled(false);
            return;
        }
        input.append(chunk, got);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            if (line.startsWith("send ")) {
                main.Text2.setText(QString::fromUtf8(QByteArray::fromHex(line.mid(5))));
                main.Command3_Click();
            } else if (line == "quit") {
                main.window()->close();
            }
        }
    });
    return QApplication::exec();
}
