// Takes the README's pictures of the link tools: the link test window after a run against a
// second module on one simulated channel, this tool's module losing 20% and both delaying
// 100 ms (loss=20&delay=100), saved as linktest.png, and the packet view beside it as
// packetview.png; then a sweep of five steps over the same channel, saved as linktest-sweep.png.
// Run it on a real X server (scripts/screenshot-linktest starts one); the first argument is the
// folder.

#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "forms/packetview/packetview.h"
#include "support/airengines.h"
#include "support/linkpeer.h"
#include "support/msgboxes.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>

namespace {

constexpr int kBaud = 115200;

bool save(Form &form, const QString &path) {
    QWidget *w = form.window();
    w->raise();
    w->activateWindow();
    QTest::qWait(500);
    const QPixmap shot = w->screen()->grabWindow(w->winId());
    if (shot.isNull() || !shot.save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: radiodemo_shootlink FOLDER\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    BusDaemon bus; // the channel's session bus, of this run's own
    if (!bus.isRunning())
        return 1;
    bus.useAsSessionBus();
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The sweep keeps its steps in the configuration folder: this run's own, not the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(runtime.path()));
    const QString channel = QStringLiteral("sim:shoot%1").arg(QCoreApplication::applicationPid());
    LinkPeer peer(kBaud, channel + QStringLiteral("?delay=100"));
    if (!peer.open())
        return 1;
    registerSimulatedPorts(PortRegistry::instance());
    PortRegistry::instance().map(2, channel + QStringLiteral("?loss=20&delay=100&seed=20"));
    MessageBoxes boxes(300);
    demo &main = demo::instance();
    main.Show();
    main.window()->move(0, 0);
    if (!main.opencomport(QString::number(kBaud), QStringLiteral("2")) || !boxes.waitFor(2))
        return 1;
    static_cast<void>(peer.link.start({32, 100, 0, LinkMode::Echo}));

    main.showpacketview();
    packetview::instance().window()->move(0, 520);
    main.showlinktest();
    linktest &window = linktest::instance();
    window.window()->move(680, 0);
    window.PacketBytes.setValue(32);
    window.Interval.setValue(100);
    window.Packets.setValue(300);
    window.Mode.setListIndex(0);
    QSignalSpy finished(&window.run(), &LinkRun::finished);
    window.Start_Click();
    if (!finished.wait(120000))
        return 1;
    bool saved = save(window, out.filePath(QStringLiteral("linktest.png"))) &&
                 save(packetview::instance(), out.filePath(QStringLiteral("packetview.png")));
    packetview::instance().Unload();
    window.SweepSteps.setText(QStringLiteral("256/74 256/37 512/30 1024/30 1024/15"));
    window.Packets.setValue(40);
    window.Mode.setListIndex(linktest::kSweepMode);
    QSignalSpy swept(&window.sweep(), &LoadSweep::finished);
    window.Start_Click();
    if (!swept.wait(300000))
        return 1;
    saved = saved && save(window, out.filePath(QStringLiteral("linktest-sweep.png")));
    Form::unloadAll();
    return saved ? 0 : 1;
}
