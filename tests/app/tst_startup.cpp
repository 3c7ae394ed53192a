#include "app/startup.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/msgboxes.h"
#include "support/testports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class Startup : public QObject {
    Q_OBJECT

private slots:
    // The icon is drawn from the SVG, so the plugins that draw it must be there.
    void windowIconDraws() {
        const QIcon icon = startup::windowIcon();
        QVERIFY(!icon.isNull());
        for (int side : {16, 32, 48}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage();
            QCOMPARE(image.size(), QSize(side, side));
            int opaque = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    opaque += qAlpha(image.pixel(x, y)) > 128;
            QVERIFY2(opaque > side * side / 8, qPrintable(QString::number(opaque)));
        }
    }

    // What is wrong in the configuration file is told in the window too, in one box once the
    // main window is up: a user who starts the tool from a menu sees no standard error.
    void configurationProblemsAreToldInTheWindow_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("told"); // what the box says, line by line; empty: no box
        QTest::newRow("two bad lines")
            << QByteArray("[com]\n3=sim\n8=/dev/ptmx\n9=\n")
            << QStringList{
                   QStringLiteral("[com] 8=/dev/ptmx：/dev/ptmx 是伪终端复用设备，不是串口"),
                   QStringLiteral("[com] “9=”缺少设备路径")};
        QTest::newRow("good lines") << QByteArray("[com]\n3=sim\n") << QStringList{};
    }
    void configurationProblemsAreToldInTheWindow() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("ports.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        resetTool();
        PortRegistry &registry = PortRegistry::instance();
        registerSimulatedPorts(registry);
        const QStringList problems =
            registry.useDevices([] { return QList<SerialDevice>{}; }, file.fileName());
        QCOMPARE(problems.size(), told.size());
        MessageBoxes boxes;
        bool windowUp = false;
        boxes.setWhileShown(
            [&](const MessageBoxes::Shown &) { windowUp = demo::instance().isVisible(); });
        startup::showMainWindow(problems);
        QVERIFY(demo::instance().isVisible());
        if (!told.isEmpty())
            QVERIFY(boxes.waitFor(1));
        // Long enough for a second box to come, if one did.
        QTest::qWait(200);
        QCOMPARE(boxes.shown().size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            const MessageBoxes::Shown &box = boxes.shown().first();
            QVERIFY(box.exclamation);
            QVERIFY(windowUp);
            for (const QString &line : told)
                QVERIFY2(box.text.contains(file.fileName() + u' ' + line), qPrintable(box.text));
        }
        QCOMPARE(registry.targetOf(3), QStringLiteral("sim"));
        resetTool();
    }

    // Without a display to show the window on the tool says so in one line and exits, whether
    // DISPLAY is unset or names a display nobody serves.
    void noDisplaySaysSoInOneLine_data() {
        QTest::addColumn<QString>("display"); // empty: unset
        QTest::newRow("unset") << QString();
        int free = 90;
        while (free < 200 && (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
                              QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free))))
            ++free;
        QTest::newRow("unreachable") << QStringLiteral(":%1").arg(free);
    }
    void noDisplaySaysSoInOneLine() {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo"), {});
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()),
                 QStringLiteral("radiodemo: 找不到图形显示（DISPLAY 未设置或无法连接）；"
                                "请在桌面会话中运行，或用 xvfb-run 启动。\n"));
        QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    }
};

QTEST_MAIN(Startup)
#include "tst_startup.moc"
