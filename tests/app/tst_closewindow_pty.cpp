#include "app/startup.h"
#include "forms/demo/demo.h"
#include "forms/packetview/packetview.h"
#include "serial/portregistry.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/pty.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Closing the main window with no send running ends the tool as it runs: the port closes (the
// device is free for another program), every other window goes, and the event loop returns.
class CloseWindow : public QObject {
    Q_OBJECT

private slots:
    void closingEndsTheToolAndClosesThePort() {
        Pty pty;
        QVERIFY(pty.isValid());
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("session.log"));
        demo &d = startedMainWindow();
        PortRegistry::instance().map(2, pty.slavePath());
        MessageBoxes boxes;
        QVERIFY(d.opencomport(QStringLiteral("9600"), QStringLiteral("2")));
        QVERIFY(boxes.waitFor(1));
        QVERIFY(d.MSComm1.PortOpen());
        QVERIFY(!d.statusLine.isSending());
        QVERIFY(!d.sessionlog.start(logPath));
        d.showpacketview();
        QVERIFY(packetview::instance().isLoaded());
        boxes.clear();

        startup::endWithMainWindow();
        QTimer::singleShot(0, d.window(), [&d] { d.window()->close(); });
        QTimer::singleShot(20'000, qApp, [] { QCoreApplication::exit(1); }); // never reached
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(boxes.texts().isEmpty()); // nothing asked
        QVERIFY(!d.isLoaded());
        QVERIFY(!packetview::instance().isLoaded());
        QVERIFY(!d.MSComm1.PortOpen());
        // The tool held the device alone (TIOCEXCL) while open: it is free again.
        const int fd = ::open(qPrintable(pty.slavePath()), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY2(fd >= 0, strerror(errno));
        ::close(fd);
        d.sessionlog.stop();
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines[lines.size() - 2].endsWith(QStringLiteral(" 串口关闭 COM2")),
                 qPrintable(lines.join(u'\n')));
    }
};

QTEST_MAIN(CloseWindow)
#include "tst_closewindow_pty.moc"
