// The tool itself (startup::run, as main() runs it) with a first step of a user's, for the tests
// of quitting by signal: radiodemo_quitrig STEP [the tool's arguments]. Once the window is up it
// opens port 2 at 19200 baud, answers the message boxes, and then
//   STEP idle            does nothing more;
//   STEP send=N          sends N bytes of "0123456789" in character form;
//   STEP ask=N           sends so, then closes the main window, whose question stays unanswered;
//   STEP capture=FILE    saves the raw received data to FILE.
// On standard output: "ready" once the step is done (for ask=N: once the question is up), then
// "taken N" each time the receive area has taken N payload bytes in all.

#include "app/startup.h"
#include "forms/demo/demo.h"
#include "support/msgboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: radiodemo_quitrig idle|send=N|capture=FILE [arguments]\n", stderr);
        return 2;
    }
    const QByteArray step = argv[1];
    std::vector<char *> toolArguments{argv[0]};
    for (int i = 2; i < argc; ++i)
        toolArguments.push_back(argv[i]);
    toolArguments.push_back(nullptr);

    std::unique_ptr<MessageBoxes> boxes;
    std::unique_ptr<QTimer> watch;
    quint64 told = 0;
    const auto started = [&] {
        boxes = std::make_unique<MessageBoxes>();
        demo &main = demo::instance();
        if (!main.opencomport(QStringLiteral("19200"), QStringLiteral("2"))) {
            std::fprintf(stderr, "quitrig: %s\n", qPrintable(boxes->texts().join(u'|')));
            std::exit(1);
        }
        const bool asking = step.startsWith("ask=");
        if (step.startsWith("send=") || asking) {
            QString text;
            const int length = step.mid(step.indexOf('=') + 1).toInt();
            while (text.size() < length)
                text += QStringLiteral("0123456789");
            text.truncate(length);
            main.Text2.setText(text);
            main.Command3_Click();
            if (asking) {
                boxes->setAnswerAfter(3600 * 1000);
                QTimer::singleShot(0, [] { demo::instance().window()->close(); });
            }
        } else if (step.startsWith("capture=")) {
            if (const auto failure = main.rawcapture.start(QString::fromLocal8Bit(step.mid(8)))) {
                std::fprintf(stderr, "quitrig: %s\n", qPrintable(*failure));
                std::exit(1);
            }
        }
        watch = std::make_unique<QTimer>();
        QObject::connect(watch.get(), &QTimer::timeout, [&, asking, ready = false]() mutable {
            if (asking && !ready &&
                qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ready = true;
                say("ready");
            }
            demo &shown = demo::instance();
            if (shown.isLoaded() && shown.statusLine.facts().received != told) {
                told = shown.statusLine.facts().received;
                say("taken " + QByteArray::number(told));
            }
        });
        watch->start(10);
        if (!asking)
            say("ready");
    };
    const int status =
        startup::run(static_cast<int>(toolArguments.size()) - 1, toolArguments.data(), started);
    watch.reset();
    boxes.reset();
    return status;
}
