// Takes the README's screenshots: drives the real windows against the simulated module on port 2
// and saves each window's client area as main.png, comport.png, mulesets.png and command.png;
// then a long send on port 3, a pseudo-terminal read at 1200 baud's pace, as sending.png, and
// the two areas' context menus as menu-receive.png and menu-send.png. The whole session is
// logged to session.log in the current folder. Run it on a real X server (scripts/screenshots
// starts one); the first argument is the folder.

#include "app/translations.h"
#include "forms/command/command.h"
#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/msgboxes.h"
#include "support/pty.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

QDir outDir;
QStringList problems;

void fail(const QString &what) {
    problems << what;
    std::fprintf(stderr, "shoot: %s\n", qPrintable(what));
}

bool waitUntil(const std::function<bool()> &condition, const QString &what) {
    if (QTest::qWaitFor(condition, 15000))
        return true;
    fail(QStringLiteral("timed out waiting for %1").arg(what));
    return false;
}

void shoot(Form &form, const QString &name) {
    QWidget *window = form.window();
    if (!window || !window->isVisible()) {
        fail(QStringLiteral("%1: the window is not shown").arg(name));
        return;
    }
    if (!QTest::qWaitForWindowExposed(window->windowHandle()))
        fail(QStringLiteral("%1: the window was never exposed").arg(name));
    // Text boxes show their model at the next turn of the event loop; let every repaint land.
    QTest::qWait(200);
    const QString path = outDir.filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
    else
        std::printf("%s (%dx%d)\n", qPrintable(path), window->width(), window->height());
}

// Shows a window modally through `show`, runs `inside` in its event loop, then closes it with
// its close box.
void whileModal(Form &form, const std::function<void()> &show,
                const std::function<void()> &inside) {
    QTimer::singleShot(0, [&] {
        inside();
        if (form.window())
            form.window()->close();
    });
    show();
}

// Opens the text box's context menu as a right click would and saves the screen around the
// window and the menu.
void shootMenu(Form &form, Control &box, const QString &name) {
    QWidget *area = qobject_cast<QAbstractScrollArea *>(box.widget())->viewport();
    const QPoint at = area->mapToGlobal(QPoint(area->width() / 3, area->height() / 4));
    QTimer::singleShot(400, [&form, name] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            fail(name + QStringLiteral(": no menu"));
            return;
        }
        const QRect frame =
            form.window()->frameGeometry().united(menu->geometry()).adjusted(-8, -8, 8, 8);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = outDir.filePath(name + QStringLiteral(".png"));
        if (!shot.save(path))
            fail(QStringLiteral("cannot write %1").arg(path));
        else
            std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, area->mapFromGlobal(at), at);
    QApplication::sendEvent(area, &event);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    translations::loadqtchinese(app);
    outDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots"));
    if (!outDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "shoot: cannot make %s\n", qPrintable(outDir.path()));
        return 1;
    }
    PortRegistry::instance().registerKind(QStringLiteral("sim"),
                                          [] { return std::make_unique<SimulatedModule>(); });
    PortRegistry::instance().map(2, QStringLiteral("sim"));
    MessageBoxes boxes(300); // answered as a user would, a moment after each appears

    demo &main = demo::instance();
    main.Show();
    if (const auto error = main.sessionlog.start(QStringLiteral("session.log")))
        fail(*error);

    // The port dialog with its defaults; "确定" opens port 2 at 1200 baud.
    whileModal(
        comport::instance(), [&] { main.Command1_Click(); },
        [&] {
            shoot(comport::instance(), QStringLiteral("comport"));
            comport::instance().Command2.press();
        });
    waitUntil([&] { return boxes.texts().contains(QStringLiteral("模块已经开始工作！")); },
              QStringLiteral("the module's start report"));
    waitUntil([&] { return main.vars.replystate == 0; }, QStringLiteral("the start report's OK"));

    // Payload over the radio link and back.
    main.Text2.setText(QStringLiteral("你好，数传模块！Hello 12345"));
    main.Command3_Click();
    waitUntil([&] { return main.Text1.Text() == main.Text2.Text(); },
              QStringLiteral("the payload's echo"));
    main.Check1.setValue(1);
    main.Text2.setText(QStringLiteral("48:45:58:0D:0A:"));
    main.Command3_Click();
    waitUntil([&] { return main.Text1.Text().endsWith(QStringLiteral("HEX\r\n")); },
              QStringLiteral("the hex payload's echo"));
    shoot(main, QStringLiteral("main"));

    // All four parameters.
    mulesets &params = mulesets::instance();
    whileModal(
        params, [&] { main.Command4_Click(); },
        [&] {
            CommandButton *buttons[] = {&params.Command1, &params.Command2, &params.Command3,
                                        &params.Command4};
            TextBox *fields[] = {&params.Text1, &params.Text2, &params.Text3, &params.Text4};
            for (int i = 0; i < 4; ++i) {
                buttons[i]->press();
                waitUntil([&] { return fields[i]->Text() != QStringLiteral("******"); },
                          params.caption() + QStringLiteral(" field %1").arg(i + 1));
            }
            shoot(params, QStringLiteral("mulesets"));
        });

    // A command typed through the hex filter, and the module's reply.
    command &cmd = command::instance();
    whileModal(
        cmd, [&] { main.Command2_Click(); },
        [&] {
            QTest::keyClicks(cmd.Text1.widget(), QStringLiteral("d7ef"));
            QTest::keyClick(cmd.Text1.widget(), Qt::Key_Return);
            waitUntil(
                [&] { return cmd.Text2.Text() == QStringLiteral("D7:EF:43:30:00:43:30:00:"); },
                QStringLiteral("the frequency reply"));
            shoot(cmd, QStringLiteral("command"));
        });

    shootMenu(main, main.Text1, QStringLiteral("menu-receive"));

    // A long send on port 3, a pseudo-terminal whose far end takes 12 bytes every 100 ms, as a
    // 1200 baud line does.
    Pty line;
    PortRegistry::instance().map(3, line.slavePath());
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&line] {
        char buffer[12];
        (void)::read(line.masterFd(), buffer, sizeof buffer);
    });
    pace.start(100);
    main.MSComm1.setPortOpen(false); // as the port dialog does before it opens another
    if (!main.opencomport(QStringLiteral("1200"), QStringLiteral("3")))
        fail(QStringLiteral("port 3 did not open"));
    main.Check1.setValue(0);
    QString text;
    while (text.size() < 100'000)
        text += QStringLiteral("数传模块测试数据 0123456789 ABCDEFGHIJ\r\n");
    main.Text2.setText(text);
    main.Text2.setSelStart(0);
    main.Command3.Click();
    QTest::qWait(2500);
    shoot(main, QStringLiteral("sending"));
    shootMenu(main, main.Text2, QStringLiteral("menu-send"));
    QTest::qWait(300);
    main.stopsend();
    QTest::qWait(500);
    main.sessionlog.stop();

    Form::unloadAll();
    return problems.isEmpty() ? 0 : 1;
}
