/*
 * Crosses three kinds of port with extreme baud rates, at two levels. The first test takes the
 * whole path a program uses, from settings text through MSComm and the registry to the port; the
 * second hands a bare number to the backend's open, so zero and negative rates arrive there with
 * no check on the way. In both, a refusal ends the row early once the state it leaves has been
 * checked, and only a port that opened goes on to the exchange of bytes.
 */
#include "serial/commerror.h"
#include "serial/deviceport.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/installbackend.h"
#include "support/pty.h"
#include "support/scriptedport.h"

#include <QtTest>
#include <climits>
#include <memory>
#include <optional>

namespace {

// The tests compare these words and treat whatever is neither scripted nor sim as the
// pseudo-terminal, so a new kind added here needs its own branch in both of them.
const QStringList kKinds = {QStringLiteral("scripted"), QStringLiteral("sim"),
                            QStringLiteral("pty")};

// The extremes of the settings text's baud digits, and rates around the one at which a byte's
// ten bits take less than a microsecond.
const QStringList kSettings = {
    QStringLiteral("1n,8,1"),          QStringLiteral("50n,8,1"),
    QStringLiteral("19200n,8,1"),      QStringLiteral("9999999n,8,1"),
    QStringLiteral("10000001n,8,1"),   QStringLiteral("20000000n,8,1"),
    QStringLiteral("999999999n,8,1"),  QStringLiteral("2147483647n,8,1"),
    QStringLiteral("2147483648n,8,1"), QStringLiteral("0n,8,1"),
};

} // namespace

// Every rate the serial control takes works on every backend: the port opens, or the control
// refuses the settings or the opening with an error; bytes then go both ways, and nothing divides
// by a byte time that rounds to zero.
class TestBaudRates : public QObject {
    Q_OBJECT

private slots:
    void everyRateOnEveryBackend_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("settings");
        for (const QString &kind : kKinds)
            for (const QString &settings : kSettings)
                QTest::newRow(qPrintable(kind + u' ' + settings)) << kind << settings;
    }
    void everyRateOnEveryBackend() {
        QFETCH(QString, kind);
        QFETCH(QString, settings);
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry registry;
        // Stays null for the other kinds, which is how the exchange below tells them apart. The
        // port itself is moved into installBackend, so this pointer must not outlive the registry.
        ScriptedPort *scripted = nullptr;
        if (kind == QLatin1String("scripted")) {
            auto port = std::make_unique<ScriptedPort>();
            scripted = port.get();
            installBackend(registry, 2, std::move(port));
        } else if (kind == QLatin1String("sim")) {
            installBackend(registry, 2, std::make_unique<SimulatedModule>());
        } else {
            registry.map(2, pty.slavePath());
        }
        MSComm comm(registry);
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputLen(0);
        comm.setInputMode(MSComm::comInputModeBinary);
        try {
            comm.setSettings(settings);
        } catch (const CommError &error) {
            QCOMPARE(error.number, 380);
            // A refused text leaves the settings as they were, here the control's default because
            // nothing was set before.
            QCOMPARE(comm.Settings(), QStringLiteral("9600,n,8,1"));
            return;
        }
        try {
            comm.setPortOpen(true);
        } catch (const CommError &error) {
            // Only a device may refuse a rate, and it says so.
            QCOMPARE(kind, QStringLiteral("pty"));
            QVERIFY(!error.description.isEmpty());
            QVERIFY(!comm.PortOpen());
            return;
        }
        QVERIFY(comm.PortOpen());
        QByteArray got;
        QObject::connect(&comm, &MSComm::OnComm, &comm, [&] { got += comm.InputBytes(); });
        // The rates in kSettings have no comma before the n, so the part up to it is the bare
        // number: 19200n,8,1 gives 19200. Written as 19200,n,8,1 the part would be "19200," and
        // toInt would give 0.
        const int baud = settings.section(u'n', 0, 0).toInt();
        if (scripted) {
            scripted->arrive("AB", false);
            QTRY_COMPARE(got, QByteArray("AB"));
            comm.setOutput("CD");
            // Compared without waiting, since the bytes are at the scripted port by the time
            // setOutput returns.
            QCOMPARE(scripted->written(), QByteArray("CD"));
        } else if (kind == QLatin1String("sim")) {
            // At 50 baud the six bytes expected back are 60 bits, so 1.2 s on top of the wait for
            // the start report.
            comm.setOutput(QByteArray::fromHex("d7f4"));
            if (baud >= 50) {
                // The start report, then the answer, each byte at the rate.
                QTRY_COMPARE_WITH_TIMEOUT(got.toHex(), QByteArray("d7fdd7f41234"), 10000);
            } else {
                QTest::qWait(SimulatedModule::kStartedReportMs + 100);
                QVERIFY(comm.PortOpen());
            }
        } else {
            pty.write("AB");
            QTRY_COMPARE(got, QByteArray("AB"));
            comm.setOutput("CD");
            QCOMPARE(pty.read(2), QByteArray("CD"));
        }
        comm.setPortOpen(false);
        QVERIFY(!comm.PortOpen());
    }

    // Rates the control's text never gives still reach no division by zero in any backend.
    void backendAtAnyRate_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("baud");
        // In whole microseconds a byte takes 10,000,000 / baud: 1 at 10000000, but 0 at 10000001
        // and at INT_MAX.
        const QList<QPair<const char *, int>> rates = {
            {"INT_MAX", INT_MAX}, {"10000000", 10000000}, {"10000001", 10000001}, {"0", 0},
            {"-1", -1},           {"INT_MIN", INT_MIN}};
        for (const QString &kind : kKinds)
            for (const auto &[name, baud] : rates)
                QTest::newRow(qPrintable(kind + u' ' + QLatin1String(name))) << kind << baud;
    }
    // open returns the error, or nothing when it worked, so the body of the if around it is the
    // refusal.
    void backendAtAnyRate() {
        QFETCH(QString, kind);
        QFETCH(int, baud);
        Pty pty;
        QVERIFY(pty.isValid());
        std::unique_ptr<PortBackend> backend;
        if (kind == QLatin1String("scripted"))
            backend = std::make_unique<ScriptedPort>();
        else if (kind == QLatin1String("sim"))
            backend = std::make_unique<SimulatedModule>();
        else
            backend = std::make_unique<DevicePort>(pty.slavePath());
        QByteArray got;
        QObject::connect(backend.get(), &PortBackend::received, backend.get(),
                         [&](const QByteArray &bytes) { got += bytes; });
        LineSettings settings;
        settings.baud = baud;
        if (const std::optional<CommError> error = backend->open(settings)) {
            QCOMPARE(kind, QStringLiteral("pty")); // only a device may refuse a rate
            QVERIFY(!backend->isOpen());
            return;
        }
        QVERIFY(backend->isOpen());
        backend->setDtr(true);
        if (kind == QLatin1String("sim")) {
            // What is written with DTR up is answered as a command, while "echo", written with DTR
            // down, comes back unchanged.
            backend->write(QByteArray::fromHex("d7f4"));
            backend->setDtr(false);
            backend->write("echo");
            if (baud >= 50) {
                QTRY_COMPARE(got.toHex(), QByteArray("d7fdd7f41234") + QByteArray("echo").toHex());
            } else {
                // Rates below 50 get no check of the answer. The wait runs the event loop, so work
                // the writes left for later happens before the port is checked.
                QTest::qWait(100);
                QVERIFY(backend->isOpen());
            }
        } else if (kind == QLatin1String("pty")) {
            pty.write("AB");
            QTRY_COMPARE(got, QByteArray("AB"));
            backend->write("CD");
            QCOMPARE(pty.read(2), QByteArray("CD"));
        } else {
            // The backend emits received from within arrive, so the bytes can be compared at once;
            // no control stands between to hold them.
            static_cast<ScriptedPort *>(backend.get())->arrive("AB", false);
            QCOMPARE(got, QByteArray("AB"));
        }
        backend->close();
        QVERIFY(!backend->isOpen());
    }
};

QTEST_GUILESS_MAIN(TestBaudRates)
#include "tst_baudrates.moc"
