/*
 * Feeds "number=target" arguments to a PortRegistry and checks what each number then reaches: a
 * device path, or a port made by a registered kind. Each bad argument goes in beside a good one,
 * to show that a refusal is reported and leaves the good mapping in place.
 */
#include "serial/portregistry.h"
#include "support/scriptedport.h"

#include <QtTest>
#include <memory>

// What a port number reaches, as the command line maps it.
class TestPortRegistry : public QObject {
    Q_OBJECT

private slots:
    void mapsPortsToDevices() {
        PortRegistry registry;
        // Without a device list and a mapping a number reaches nothing: no ttyS node is guessed.
        QVERIFY(registry.targetOf(1).isEmpty());
        // Number 2 gets a port further down, so a lookup that finds nothing must not be
        // remembered.
        QVERIFY(!registry.backendFor(2));
        QVERIFY(registry.targetOf(16).isEmpty());
        // The name 模拟 comes from this factory, so finding it on port 3 proves that "3=sim" went to
        // the kind and was not taken as a device path.
        registry.registerKind(QStringLiteral("sim"), [] {
            return std::make_unique<ScriptedPort>(QStringLiteral("模拟"));
        });
        const QStringList problems =
            registry.mapArguments({QStringLiteral("2=/dev/ttyUSB0"), QStringLiteral("3=sim"),
                                   QStringLiteral("32767=/dev/ttyACM0")});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(registry.targetOf(2), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(registry.targetOf(32767), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(registry.backendFor(3)->name(), QStringLiteral("模拟"));
        QCOMPARE(registry.backendFor(2)->name(), QStringLiteral("/dev/ttyUSB0"));
        // Equal results of two lookups mean that the port is made once and kept while the mapping
        // stands.
        QCOMPARE(registry.backendFor(2), registry.backendFor(2));
        // A new mapping replaces the port behind the number.
        registry.map(2, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(registry.backendFor(2)->name(), QStringLiteral("/dev/ttyUSB1"));
    }

    void rejectsBadArguments_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("no =") << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("no path") << QStringLiteral("2=");
        QTest::newRow("no number") << QStringLiteral("=/dev/ttyUSB0");
        QTest::newRow("letters") << QStringLiteral("x=/dev/ttyUSB0");
        QTest::newRow("0") << QStringLiteral("0=/dev/ttyUSB0");
        QTest::newRow("negative") << QStringLiteral("-1=/dev/ttyUSB0");
        // 40000 would fit an unsigned 16-bit number; the limit is the signed one, 32767, which the
        // test above maps.
        QTest::newRow("over 16 bits") << QStringLiteral("40000=/dev/ttyUSB0");
        QTest::newRow("huge") << QStringLiteral("99999999999=/dev/ttyUSB0");
        QTest::newRow("blank path") << QStringLiteral("2=  ");
        // A lone 0xff is not valid UTF-8: in a UTF-8 locale the decoding leaves a replacement
        // character where the byte was.
        QTest::newRow("path not valid text") << QString::fromLocal8Bit("2=/dev/tty\xff");
        QTest::newRow("/dev/ptmx") << QStringLiteral("2=/dev/ptmx");
    }
    void rejectsBadArguments() {
        QFETCH(QString, argument);
        PortRegistry registry;
        const QStringList problems =
            registry.mapArguments({argument, QStringLiteral("3=/dev/ttyUSB3")});
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().contains(argument));
        // Several rows name port 2; a refused argument must not leave it mapped.
        QVERIFY(registry.targetOf(2).isEmpty());
        QCOMPARE(registry.targetOf(3), QStringLiteral("/dev/ttyUSB3"));
    }
};

QTEST_GUILESS_MAIN(TestPortRegistry)
#include "tst_portregistry.moc"
