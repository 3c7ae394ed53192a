/*
 * Checks what the user is told when a serial device vanishes, has no hardware behind it or may not
 * be opened. Each test puts a device path behind port 2 or hands it to a helper program, then
 * reads the message that results. Pseudo-terminals stand in for a device that is unplugged, and a
 * device node made by the test for an empty slot. Tests that depend on the machine's hardware,
 * rights or tools skip themselves where these do not fit.
 */
#include "forms/demo/demo.h"
#include "forms/portnotopen.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/testtools.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// What a user sees when the device goes away or cannot be had.
class DeviceFaultsPty : public QObject {
    Q_OBJECT

    demo &main() { return demo::instance(); }

    // Opens port 2 on the given pseudo-terminal and expects exactly one new box, the success
    // message. It counts from the boxes already shown, so it also serves for a second opening. A
    // failed check returns only from this helper; the calling test goes on.
    void openOn(Pty &pty, MessageBoxes &boxes) {
        PortRegistry::instance().map(2, pty.slavePath());
        const qsizetype before = boxes.shown().size();
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.shown().size(), before + 1);
        QCOMPARE(boxes.shown().last().text, QStringLiteral("该串口已经成功打开！"));
    }

private slots:
    void init() {
        resetTool();
        main().Show();
    }

    // One box for the loss, one for a send on the closed port, one for the new opening. Text1
    // keeps "AB" throughout, so the new device's "CD" makes it "ABCD".
    void unpluggedDeviceIsToldOnceAndCanBeOpenedAgain() {
        MessageBoxes boxes;
        auto pty = std::make_unique<Pty>();
        openOn(*pty, boxes);
        pty->write("AB");
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("AB"));

        // Closing the master end hangs up the slave the tool has open, much as pulling out an
        // adapter would.
        pty->closeMaster();
        QVERIFY(boxes.waitFor(2));
        QVERIFY2(boxes.shown()[1].text.contains(QStringLiteral("已断开")),
                 qPrintable(boxes.shown()[1].text));
        QCOMPARE(boxes.shown()[1].title, QStringLiteral("提示"));
        QVERIFY(!main().MSComm1.PortOpen());

        // No poll loop on the dead descriptor: the process stays idle, and no second message.
        const double cpuBefore = cpuSeconds();
        // An event loop spinning on the hung-up descriptor would burn close to 0.6 s of processor
        // time in this wait, twice the 0.3 s allowed.
        QTest::qWait(600);
        QVERIFY2(cpuSeconds() - cpuBefore < 0.3, "the event loop keeps waking on a lost device");
        QCOMPARE(boxes.shown().size(), 2);

        // As after a cancelled port dialog: the buttons stay, and what they write says so.
        QVERIFY(main().Command3.Enabled());
        main().Text2.setText(QStringLiteral("lost"));
        main().Command3_Click();
        QCOMPARE(boxes.shown().size(), 3);
        QCOMPARE(boxes.shown()[2].text, kPortNotOpen);
        QCOMPARE(main().Text1.Text(), QStringLiteral("AB"));

        // The new terminal may have another path, so openOn() maps port 2 afresh.
        Pty replugged;
        openOn(replugged, boxes);
        replugged.write("CD");
        QTRY_COMPARE(main().Text1.Text(), QStringLiteral("ABCD"));
        // Text2 still holds "lost" from the refused send, and this time it reaches the device.
        main().Command3_Click();
        QCOMPARE(replugged.read(4), QByteArray("lost"));
    }

    // A UART slot with no UART behind it, through the kernel: a node of the test's own for the
    // fourth slot opens with ENXIO, the common case of /dev/ttyS1 on a laptop.
    void emptyUartSlotIsNoPort() {
        // The kernel reports type 0 for a slot where it found no UART. If the file cannot be read,
        // the test goes on.
        QFile type(QStringLiteral("/sys/class/tty/ttyS3/type"));
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() != "0")
            QSKIP("this machine has a UART in the fourth slot");
        QFile cmdline(QStringLiteral("/proc/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("ttyS3"))
            QSKIP("the fourth slot is this machine's console");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString node = dir.filePath(QStringLiteral("ttyS3"));
        // Major 4, minor 64 + 3 is the kernel's number for ttyS3. Making a node takes a privilege
        // that ordinary users lack, hence the skip.
        if (::mknod(node.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(4, 67)) != 0)
            QSKIP("no right to make device nodes here");
        PortRegistry::instance().map(2, node);
        MessageBoxes boxes;
        QVERIFY(!main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该串口无效！请重新设置。")});
        QVERIFY(!main().MSComm1.PortOpen());
    }

    // The open is tried in a separate process under another user, because file modes would not
    // stop a test running as root or as the terminal's owner.
    void deviceWithoutPermissionNamesTheDialoutGroup() {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        Pty pty;
        // Leaves access to the owner alone; the probe runs with a different user and group and
        // without supplementary groups.
        QVERIFY(::chmod(pty.slavePath().toLocal8Bit().constData(), 0600) == 0);
        QProcess probe;
        probe.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"),
                              QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/radiodemo_probe_open"),
                              pty.slavePath()});
        QVERIFY(probe.waitForFinished(20000));
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The probe's first line is 0 if the device opened. value(0) yields an empty string when
        // nothing was printed, so that case falls through to the size check, which shows the error
        // output.
        if (lines.value(0) == QLatin1String("0"))
            QSKIP("this system lets an unprivileged user open the device");
        QVERIFY2(lines.size() == 2, qPrintable(lines.join(u'|') + probe.readAllStandardError()));
        QCOMPARE(lines[0], QStringLiteral("70"));
        QVERIFY(lines[1].contains(QStringLiteral("dialout")));
        // A refusal for lack of rights must not be worded as a port that is already open.
        QVERIFY(!lines[1].contains(QStringLiteral("已经打开")));
    }
};

QTEST_MAIN(DeviceFaultsPty)
#include "tst_devicefaults_pty.moc"
