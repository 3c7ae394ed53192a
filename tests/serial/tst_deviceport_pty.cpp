/*
 * Runs the serial control against real device paths, with the test playing the far end of a kernel
 * pseudo-terminal. Each test maps port number 2 to a path in a registry of its own, gives that
 * registry to an MSComm and opens it, so the way from number to path to open device is covered
 * whole. raised() hands back the error an operation raises, or nothing, and the tests compare its
 * number. Received bytes and the loss of a device come in through the event loop, so the tests
 * wait on a spy or a QTRY macro before they look.
 */
#include "serial/deviceport.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/pty.h"
#include "support/raised.h"
#include "support/testtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Input gives bytes only in binary mode. For text the marker makes the comparison fail with a
// readable value, where std::get would throw.
QByteArray bytesOf(const CommInput &input) {
    const QByteArray *bytes = std::get_if<QByteArray>(&input);
    return bytes ? *bytes : QByteArray("<text>");
}

} // namespace

// The serial control on a device: a kernel pseudo-terminal, a path that is none, a device held
// by another open or gone while open.
class TestDevicePortPty : public QObject {
    Q_OBJECT

private slots:
    void devicePortOnPty() {
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry registry;
        registry.map(2, pty.slavePath());
        MSComm comm(registry);
        comm.setSettings(QStringLiteral("1200n,8,1"));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputLen(0);
        comm.setInputMode(MSComm::comInputModeBinary);
        QSignalSpy events(&comm, &MSComm::OnComm);
        QVERIFY(!raised([&] { comm.setPortOpen(true); }));
        QVERIFY(comm.PortOpen());

        pty.write("\xd7\xef\x01");
        QVERIFY(events.wait(5000));
        QByteArray got;
        // The event may come while part of the three bytes is still on its way, so every retry
        // reads again and appends. Evaluating the expression more than once does no harm, as Input
        // removes what it returns.
        QTRY_VERIFY((got += bytesOf(comm.Input())).size() >= 3);
        QCOMPARE(got, QByteArray("\xd7\xef\x01"));

        // The explicit length is needed: taken as a C string, the literal would end at its first
        // byte, the zero.
        comm.setOutput(QByteArray("\x00\xd7\xff", 3));
        QCOMPARE(pty.read(3), QByteArray("\x00\xd7\xff", 3));

        // No modem lines on a pseudo-terminal: DSR reads low, DTR changes are no failure.
        QVERIFY(!comm.DSRHolding());
        // DTR changes between two writes must neither raise an error nor lose or reorder bytes;
        // the far end reads A and B in turn below.
        QVERIFY(!raised([&] {
            comm.setDTREnable(false);
            comm.setOutput("A");
            comm.setDTREnable(true);
            comm.setOutput("B");
        }));
        QVERIFY(comm.PortOpen());
        QCOMPARE(pty.read(2), QByteArray("AB"));
        QVERIFY(!comm.DSRHolding());
        QVERIFY(comm.PortOpen());

        comm.setPortOpen(false);
        QVERIFY(!comm.PortOpen());
        QCOMPARE(comm.InBufferCount(), int16_t(0));
        // Closed and opened again, the device works as before.
        QVERIFY(!raised([&] { comm.setPortOpen(true); }));
        pty.write("Y");
        // A count of exactly 1 shows that the second opening receives, and that nothing from the
        // first one is left in the buffer.
        QTRY_COMPARE(comm.InBufferCount(), int16_t(1));
    }

    void devicePathThatIsNoDevice_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("regular file") << QStringLiteral("file");
        QTest::newRow("directory") << QStringLiteral("dir");
        QTest::newRow("missing in missing directory") << QStringLiteral("deep");
    }
    // Opening must raise 8002 for each kind of path and leave the folder as it was: nothing
    // created, and an existing file's content unchanged.
    void devicePathThatIsNoDevice() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("ttyUSB0"));
        const QByteArray content("keep me\n");
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ttyUSB0")));
        } else if (kind == QLatin1String("deep")) {
            path = dir.filePath(QStringLiteral("nowhere/ttyUSB0"));
        }
        const QFileInfo before(path);
        PortRegistry registry;
        registry.map(2, path);
        MSComm comm(registry);
        comm.setCommPort(2);
        comm.setSettings(QStringLiteral("1200n,8,1"));
        const auto error = raised([&] { comm.setPortOpen(true); });
        QVERIFY(error);
        QCOMPARE(error->number, 8002);
        QVERIFY(!comm.PortOpen());
        // Output after the failed opening is quietly ignored. For the regular file the content
        // check below shows that this text did not land in it.
        QVERIFY(!raised([&] { comm.setOutput("written?"); }));

        const QFileInfo after(path);
        QCOMPARE(after.exists(), before.exists());
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
            QCOMPARE(after.lastModified(), before.lastModified());
        }
        if (kind == QLatin1String("dir"))
            QVERIFY(after.isDir());
        // One entry stands for the file or folder the test made itself. In the other two cases the
        // folder must still be empty, so neither ttyUSB0 nor the parent folder "nowhere" was
        // created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(),
                 kind == QLatin1String("missing") || kind == QLatin1String("deep") ? 0 : 1);
    }

    void deviceHeldByAnotherOpen_data() {
        QTest::addColumn<bool>("heldByQSerialPort");
        QTest::newRow("another DevicePort") << false;
        QTest::newRow("a QSerialPort") << true;
    }
    void deviceHeldByAnotherOpen() {
        QFETCH(bool, heldByQSerialPort);
        Pty pty;
        QVERIFY(pty.isValid());
        // Both holders are built for either row, but only the one the row names opens the device.
        // DevicePort::open returns something that tests false on success, hence the negation
        // below.
        DevicePort first(pty.slavePath());
        QSerialPort other(pty.slavePath());
        if (heldByQSerialPort)
            QVERIFY(other.open(QIODevice::ReadWrite));
        else
            QVERIFY(!first.open(LineSettings{}));

        PortRegistry registry;
        registry.map(2, pty.slavePath());
        MSComm comm(registry);
        comm.setCommPort(2);
        const auto error = raised([&] { comm.setPortOpen(true); });
        QVERIFY(error);
        // A device in use has its own number, distinct from the 8002 of a path that is no device.
        QCOMPARE(error->number, 8005);
        QVERIFY(!comm.PortOpen());

        // Free again, it opens.
        first.close();
        other.close();
        QVERIFY(!raised([&] { comm.setPortOpen(true); }));
        QVERIFY(comm.PortOpen());
    }

    // Closing the master side hangs up the slave. The control must then close itself and report it
    // once through portLost, with a text, and not as a receive event.
    void deviceGoneClosesPortOnce() {
        auto pty = std::make_unique<Pty>();
        QVERIFY(pty->isValid());
        PortRegistry registry;
        registry.map(2, pty->slavePath());
        MSComm comm(registry);
        comm.setCommPort(2);
        comm.setRThreshold(1);
        QVERIFY(!raised([&] { comm.setPortOpen(true); }));
        QSignalSpy lost(&comm, &MSComm::portLost);
        // With a threshold of 1 a single byte would count here, so a hang-up mistaken for data
        // would show.
        int events = 0;
        connect(&comm, &MSComm::OnComm, this, [&] { ++events; });

        pty->closeMaster();
        QVERIFY(lost.wait(5000));
        QVERIFY(!comm.PortOpen());
        QVERIFY(!lost.first().first().toString().isEmpty());

        // The closed port no longer wakes the loop: about a second of waiting costs little CPU.
        const double cpuBefore = cpuSeconds();
        QTest::qWait(1000);
        const double cpuUsed = cpuSeconds() - cpuBefore;
        // A descriptor still watched after a hang-up stays ready for ever, and the loop would spin
        // through nearly the whole second; half a second tells the two apart.
        QVERIFY2(cpuUsed < 0.5, qPrintable(QStringLiteral("%1 s of CPU").arg(cpuUsed)));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(events, 0);
        // A lost port behaves like one closed by the program: output, DTR changes and reads raise
        // nothing.
        QVERIFY(!raised([&] {
            comm.setOutput("x");
            comm.setDTREnable(false);
            (void)comm.Input();
        }));

        // A new device behind the same number opens as usual.
        Pty next;
        QVERIFY(next.isValid());
        // Only the mapping changes. CommPort is not set again, so the same control must reach the
        // new path when it next opens.
        registry.map(2, next.slavePath());
        QVERIFY(!raised([&] { comm.setPortOpen(true); }));
        next.write("ok");
        QTRY_COMPARE(comm.InBufferCount(), int16_t(2));
        QCOMPARE(lost.count(), 1);
    }
};

// No window is needed, so this main makes a QCoreApplication, which still gives the event loop the
// signals depend on.
QTEST_GUILESS_MAIN(TestDevicePortPty)
#include "tst_deviceport_pty.moc"
