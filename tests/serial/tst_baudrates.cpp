#include "serial/commerror.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "serial/scriptedport.h"
#include "sim/simulatedmodule.h"
#include "support/pty.h"

#include <QtTest>
#include <climits>
#include <memory>
#include <optional>

namespace {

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
        ScriptedPort *scripted = nullptr;
        if (kind == QLatin1String("scripted")) {
            auto port = std::make_unique<ScriptedPort>();
            scripted = port.get();
            registry.setBackend(2, std::move(port));
        } else if (kind == QLatin1String("sim")) {
            registry.setBackend(2, std::make_unique<SimulatedModule>());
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
        const int baud = settings.section(u'n', 0, 0).toInt();
        if (scripted) {
            scripted->arrive("AB", false);
            QTRY_COMPARE(got, QByteArray("AB"));
            comm.setOutput("CD");
            QCOMPARE(scripted->written(), QByteArray("CD"));
        } else if (kind == QLatin1String("sim")) {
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

    // Settings the control's text never gives still reach no division by zero in the module.
    void simulatedModuleAtAnyRate_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("INT_MAX") << INT_MAX;
        QTest::newRow("10000000") << 10000000;
        QTest::newRow("10000001") << 10000001;
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("INT_MIN") << INT_MIN;
    }
    void simulatedModuleAtAnyRate() {
        QFETCH(int, baud);
        SimulatedModule module;
        QByteArray got;
        QObject::connect(&module, &PortBackend::received, &module,
                         [&](const QByteArray &bytes) { got += bytes; });
        LineSettings settings;
        settings.baud = baud;
        QVERIFY(!module.open(settings).has_value());
        module.setDtr(true);
        module.write(QByteArray::fromHex("d7f4"));
        module.setDtr(false);
        module.write("echo");
        if (baud >= 50) {
            QTRY_COMPARE(got.toHex(), QByteArray("d7fdd7f41234") + QByteArray("echo").toHex());
        } else {
            QTest::qWait(100);
            QVERIFY(module.isOpen());
        }
        module.close();
    }
};

QTEST_GUILESS_MAIN(TestBaudRates)
#include "tst_baudrates.moc"
