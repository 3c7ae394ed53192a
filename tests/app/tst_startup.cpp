#include "app/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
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
