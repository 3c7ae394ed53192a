/*
 * Hands lists of made-up SerialDevice values to a PortRegistry and compares the numbers it gives
 * them with the expected ones. The list reaches useDevices as a callback, together with the path
 * of a configuration file; command-line mappings go in beforehand through mapArguments, and
 * numbers or mappings from the file are written before the registry reads it. numbersOf turns the
 * registry's entries into a map for comparison, while startup::portList gives the listing as text.
 * init renews the folder before each test, so a registry learns of an earlier run only through the
 * file.
 */
#include "app/startup.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/scriptedport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

// Index n stands for /dev/ttySn, and only 0 to 3 count as on-board. The tests expect an on-board
// UART at number n + 1, so uart(0) goes to 1 and uart(2) to 3, while uart(4) is numbered like a
// plug-in device.
SerialDevice uart(int index) {
    SerialDevice device;
    device.path = QStringLiteral("/dev/ttyS%1").arg(index);
    device.onBoardUart = index < 4;
    return device;
}

// A USB adapter as QSerialPortInfo and udev describe one.
SerialDevice adapter(const QString &path, const QString &serial, const QString &usbPath = {}) {
    SerialDevice device;
    device.path = path;
    device.description = QStringLiteral("FT232R USB UART");
    device.manufacturer = QStringLiteral("FTDI");
    device.vendorId = 0x0403;
    device.productId = 0x6001;
    device.serialNumber = serial;
    // Without a serial number there is no by-id name either, which leaves usbPath as the only
    // thing to know such an adapter by. With serial A1 the name becomes
    // usb-FTDI_FT232R_USB_UART_A1-if00-port0, the text that the by-id keys in the test rows must
    // match.
    if (!serial.isEmpty())
        device.byIdName = QStringLiteral("usb-FTDI_FT232R_USB_UART_%1-if00-port0").arg(serial);
    device.usbPath = usbPath;
    return device;
}

using Numbers = std::map<int, QString>; // number → device path

} // namespace
Q_DECLARE_METATYPE(QList<SerialDevice>)
Q_DECLARE_METATYPE(Numbers)

// Port numbers given to the devices of a fake device list, kept in a configuration file of the
// test's own.
class PortNumbering : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_config;

    // Adds to the group and leaves the keys already in it, so a second call for the same group
    // extends it. The QSettings object writes its changes out when it goes out of scope, so the
    // file is complete once the call returns.
    void writeConfig(const QString &group, const std::map<int, QString> &values) {
        QSettings config(m_config, QSettings::IniFormat);
        config.beginGroup(group);
        for (const auto &[number, value] : values)
            config.setValue(QString::number(number), value);
    }

    // Sorts by number, so comparisons do not depend on the order of entries. Two entries with one
    // number would collapse into the later one.
    static Numbers numbersOf(PortRegistry &registry) {
        Numbers numbers;
        for (const PortRegistry::Entry &entry : registry.entries())
            numbers[entry.number] = entry.target;
        return numbers;
    }

private slots:
    void init() {
        // Replacing the old folder deletes it with its ports.ini. QtTest calls init before each
        // data row as well, so no row sees numbers stored by an earlier one.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_config = m_dir->filePath(QStringLiteral("ports.ini"));
    }

    void numbers_data() {
        QTest::addColumn<QList<SerialDevice>>("devices");
        QTest::addColumn<Numbers>("kept");       // the configuration's [numbers], as keys
        QTest::addColumn<QStringList>("mapped"); // command-line mappings
        QTest::addColumn<Numbers>("expected");
        const QString usb0 = QStringLiteral("/dev/ttyUSB0");
        const QString usb3 = QStringLiteral("/dev/ttyUSB3");
        QTest::newRow("on-board UARTs keep 1 to 4, an adapter takes the next")
            << QList<SerialDevice>{adapter(usb0, "A1"), uart(1), uart(0)} << Numbers{}
            << QStringList{} << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, usb0}};
        QTest::newRow("no on-board UART: the adapter takes 1")
            << QList<SerialDevice>{adapter(usb0, "A1")} << Numbers{} << QStringList{}
            << Numbers{{1, usb0}};
        // Only uart(2) has a fixed place, 2 + 1 = 3. uart(4) takes the lowest open number, which
        // is 1.
        QTest::newRow("a UART beyond the fourth slot is numbered as any device")
            << QList<SerialDevice>{uart(4), uart(2)} << Numbers{} << QStringList{}
            << Numbers{{1, "/dev/ttyS4"}, {3, "/dev/ttyS2"}};
        QTest::newRow("by-id name keeps its number elsewhere")
            << QList<SerialDevice>{adapter(usb3, "A1")}
            << Numbers{{7, "by-id:usb-FTDI_FT232R_USB_UART_A1-if00-port0"}} << QStringList{}
            << Numbers{{7, usb3}};
        // With the by-id name cleared, the key that matches is made of vendor id, product id and
        // serial number, the ids as four hex digits: 0x0403, 0x6001 and A1 give
        // serial:0403:6001:A1.
        QTest::newRow("ids and serial number keep its number") << QList<SerialDevice>{[&] {
            SerialDevice d = adapter(usb3, "A1");
            d.byIdName.clear();
            return d;
        }()} << Numbers{{6, "serial:0403:6001:A1"}} << QStringList{}
                                                               << Numbers{{6, usb3}};
        // An empty serial number also means no by-id name, so only the usb key can match, and it
        // ties the number to the socket rather than to the adapter.
        QTest::newRow("USB port keeps the number of an adapter without serial number")
            << QList<SerialDevice>{adapter(usb3, {}, "1-1.2:1.0")} << Numbers{{5, "usb:1-1.2:1.0"}}
            << QStringList{} << Numbers{{5, usb3}};
        QTest::newRow("an absent adapter's number is not given away")
            << QList<SerialDevice>{adapter(usb0, "B2")}
            << Numbers{{1, "by-id:usb-FTDI_FT232R_USB_UART_A1-if00-port0"}} << QStringList{}
            << Numbers{{2, usb0}};
        QTest::newRow("a mapped number is not given to a device")
            << QList<SerialDevice>{adapter(usb0, "A1")} << Numbers{} << QStringList{"1=sim"}
            << Numbers{{1, "sim"}, {2, usb0}};
    }
    void numbers() {
        QFETCH(QList<SerialDevice>, devices);
        QFETCH(Numbers, kept);
        QFETCH(QStringList, mapped);
        QFETCH(Numbers, expected);
        writeConfig(QStringLiteral("numbers"), kept);
        PortRegistry registry;
        // The kind is registered before mapArguments meets 1=sim, and the mappings are in place
        // before useDevices numbers the devices around them.
        registry.registerKind(QStringLiteral("sim"),
                              [] { return std::make_unique<ScriptedPort>(); });
        QVERIFY(registry.mapArguments(mapped).isEmpty());
        QVERIFY(registry.useDevices([=] { return devices; }, m_config).isEmpty());
        QCOMPARE(numbersOf(registry), expected);
        for (const auto &[number, path] : expected)
            QCOMPARE(registry.targetOf(int16_t(number)), path);
        QVERIFY(registry.targetOf(99).isEmpty());
        QVERIFY(!registry.backendFor(99));
    }

    // Two adapters, a restart with one replugged elsewhere and the other away, a third new one.
    void anAdapterKeepsItsNumberAcrossReplugsAndRestarts() {
        const SerialDevice a = adapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A1"));
        const SerialDevice b = adapter(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B2"));
        {
            // The inner scope ends the first registry before the second is made, so the numbers of
            // A1 and B2 can pass between them only through m_config.
            PortRegistry registry;
            registry.useDevices([=] { return QList<SerialDevice>{uart(0), a, b}; }, m_config);
            QCOMPARE(numbersOf(registry),
                     (Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}, {3, "/dev/ttyUSB1"}}));
        }
        // The same adapter at the path B2 had, while the new C3 sits at A1's old path. Going by
        // path would give A1 number 3 and C3 number 2; going by identity, A1 keeps 2, 3 stays
        // reserved for B2, and C3 gets 4.
        SerialDevice moved = a;
        moved.path = QStringLiteral("/dev/ttyUSB1");
        const SerialDevice c = adapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("C3"));
        PortRegistry restarted;
        QList<SerialDevice> now{uart(0), c, moved};
        restarted.useDevices([&] { return now; }, m_config);
        QCOMPARE(numbersOf(restarted),
                 (Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB1"}, {4, "/dev/ttyUSB0"}}));
        // B comes back in the same run: its number is there for it.
        now << adapter(QStringLiteral("/dev/ttyUSB2"), QStringLiteral("B2"));
        // No second useDevices call comes before this: the registry has to ask the callback again,
        // which sees the list by reference, to find the device just added.
        QCOMPARE(restarted.targetOf(3), QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(restarted.backendFor(2)->name(), QStringLiteral("/dev/ttyUSB1"));
    }

    // A device that a mapping reaches is listed once, under the mapping's number, which says
    // what it replaces; the device's own number then reaches nothing.
    void aMappedDeviceIsListedOnce_data() {
        // Without a mapping the four devices would be uart(0) at 1, uart(1) at 2, the adapter at 4
        // by its kept key, and ttyACM0 at 3, the lowest open number. The rows differ in what the
        // mapping changes, and the text names a replaced number only if it differs from the mapped
        // one.
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<bool>("inFile"); // in the file's [com], else on the command line
        QTest::addColumn<Numbers>("expected");
        QTest::addColumn<QString>("line"); // what --list-ports says of the mapped number
        const QString adapterText =
            QStringLiteral("FT232R USB UART，厂商 FTDI，USB 0403:6001，序列号 A1，by-id "
                           "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        const QString byId =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        const QString acm = QStringLiteral("/dev/ttyACM0");
        // 3 is taken by the mapping and 4 stays held for the adapter although it now reaches
        // nothing, so ttyACM0 gets 5.
        QTest::newRow("--com 3=/dev/ttyUSB0")
            << QStringLiteral("3=/dev/ttyUSB0") << false
            << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, "/dev/ttyUSB0"}, {5, acm}}
            << QStringLiteral("3  /dev/ttyUSB0  %1，命令行 --com 所设，代替它原来的编号 4")
                   .arg(adapterText);
        QTest::newRow("[com] 3=/dev/ttyUSB0")
            << QStringLiteral("3=/dev/ttyUSB0") << true
            << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, "/dev/ttyUSB0"}, {5, acm}}
            << QStringLiteral("3  /dev/ttyUSB0  %1，配置文件所设，代替它原来的编号 4")
                   .arg(adapterText);
        // The target stays as it was written, yet the registry must see that the by-id path leads
        // to the adapter at /dev/ttyUSB0: the listing still describes it, and number 4 is gone.
        QTest::newRow("--com 3=by-id name")
            << QStringLiteral("3=") + byId << false
            << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, byId}, {5, acm}}
            << QStringLiteral("3  %1  %2，命令行 --com 所设，代替它原来的编号 4")
                   .arg(byId, adapterText);
        QTest::newRow("--com 3=/dev/ttyS1")
            << QStringLiteral("3=/dev/ttyS1") << false
            << Numbers{{1, "/dev/ttyS0"}, {3, "/dev/ttyS1"}, {4, "/dev/ttyUSB0"}, {5, acm}}
            << QStringLiteral("3  /dev/ttyS1  主板串口，命令行 --com 所设，代替它原来的编号 2");
        QTest::newRow("--com 4=/dev/ttyUSB0, its own number")
            << QStringLiteral("4=/dev/ttyUSB0") << false
            << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, acm}, {4, "/dev/ttyUSB0"}}
            << QStringLiteral("4  /dev/ttyUSB0  %1，命令行 --com 所设").arg(adapterText);
        // The replaced number is the one the device would have had without the mapping: 1 and 2
        // are the UARTs' and 4 is the adapter's, which leaves 3. With no description, the listing
        // goes straight from the target to the source of the mapping.
        QTest::newRow("--com 6=/dev/ttyACM0, a device that says nothing of itself")
            << QStringLiteral("6=/dev/ttyACM0") << false
            << Numbers{{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {4, "/dev/ttyUSB0"}, {6, acm}}
            << QStringLiteral("6  /dev/ttyACM0  命令行 --com 所设，代替它原来的编号 3");
    }
    void aMappedDeviceIsListedOnce() {
        QFETCH(QString, mapping);
        QFETCH(bool, inFile);
        QFETCH(Numbers, expected);
        QFETCH(QString, line);
        writeConfig(QStringLiteral("numbers"),
                    {{4, QStringLiteral("by-id:usb-FTDI_FT232R_USB_UART_A1-if00-port0")}});
        const int mapped = mapping.section(u'=', 0, 0).toInt();
        if (inFile)
            writeConfig(QStringLiteral("com"), {{mapped, mapping.section(u'=', 1)}});
        PortRegistry registry;
        if (!inFile)
            QVERIFY(registry.mapArguments({mapping}).isEmpty());
        SerialDevice bare;
        bare.path = QStringLiteral("/dev/ttyACM0");
        QList<SerialDevice> devices{uart(0), uart(1), adapter(QStringLiteral("/dev/ttyUSB0"), "A1"),
                                    bare};
        QVERIFY(registry.useDevices([=] { return devices; }, m_config).isEmpty());
        QCOMPARE(numbersOf(registry), expected);
        // Runs one past 6, the highest number in the rows, so that numbers left empty by a mapping
        // are checked as well.
        for (int number = 1; number <= 7; ++number)
            QCOMPARE(registry.targetOf(int16_t(number)),
                     expected.count(number) ? expected[number] : QString());
        const QStringList lines = startup::portList(registry);
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    }

    // The configuration file maps numbers as --com does; the command line overrides it.
    void configurationMappings() {
        // Number 4 is mapped in both places with different targets. None of the mapped targets is
        // in the device list, which holds only uart(0).
        writeConfig(QStringLiteral("com"), {{2, QStringLiteral("sim")},
                                            {3, QStringLiteral("/dev/ttyACM9")},
                                            {4, QStringLiteral("/dev/ttyUSB7")}});
        PortRegistry registry;
        registry.registerKind(QStringLiteral("sim"),
                              [] { return std::make_unique<ScriptedPort>(); });
        QVERIFY(registry.mapArguments({QStringLiteral("4=/dev/ttyUSB0")}).isEmpty());
        QVERIFY(
            registry.useDevices([] { return QList<SerialDevice>{uart(0)}; }, m_config).isEmpty());
        QCOMPARE(registry.targetOf(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(registry.targetOf(2), QStringLiteral("sim"));
        QCOMPARE(registry.targetOf(3), QStringLiteral("/dev/ttyACM9"));
        QCOMPARE(registry.targetOf(4), QStringLiteral("/dev/ttyUSB0"));
        const QStringList lines = startup::portList(registry);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("1  /dev/ttyS0  主板串口"));
        QCOMPARE(lines[1], QStringLiteral("2  sim  模拟数传模块，配置文件所设"));
        QCOMPARE(lines[3], QStringLiteral("4  /dev/ttyUSB0  命令行 --com 所设"));
        QCOMPARE(lines[4], QStringLiteral("配置文件：") + m_config);

        // Keys 2, 3 and 4 are still in the group, so the single problem reported belongs to the
        // new key: 0 is refused as a port number.
        writeConfig(QStringLiteral("com"), {{0, QStringLiteral("/dev/ttyUSB0")}});
        const QStringList problems =
            registry.useDevices([] { return QList<SerialDevice>{}; }, m_config);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(QStringLiteral("0=/dev/ttyUSB0")), qPrintable(problems[0]));
    }

    // A [com] line the command line would refuse is refused in the file too, and maps nothing.
    void configurationFollowsTheCommandLine_data() {
        QTest::addColumn<QStringList>("lines"); // as --com takes them, and as the file holds them
        QTest::addColumn<QString>("problem");   // what the file's message says after [com]
        QTest::newRow("8=/dev/ptmx")
            << QStringList{"8=/dev/ptmx"}
            << QStringLiteral("8=/dev/ptmx：/dev/ptmx 是伪终端复用设备，不是串口");
        // 08 and 8 are the same port number but different keys in the file. Two lines both spelled
        // 8 could not reach the registry from there, as the second setValue would overwrite the
        // first.
        QTest::newRow("8 given twice")
            << QStringList{"08=sim", "8=/dev/ttyUSB0"}
            << QStringLiteral("串口编号 8 给了两次（sim 和 /dev/ttyUSB0）");
        QTest::newRow("8=sim:bad name")
            << QStringList{"8=sim:bad name"}
            << QStringLiteral("8=sim:bad name：信道名“bad name”只能由 1 到 64 个字母、数字、'-' 和 "
                              "'_' 组成");
        QTest::newRow("8= blank") << QStringList{"8= "} << QStringLiteral("“8= ”缺少设备路径");
    }
    void configurationFollowsTheCommandLine() {
        QFETCH(QStringList, lines);
        QFETCH(QString, problem);
        PortRegistry commandLine;
        registerSimulatedPorts(commandLine);
        QCOMPARE(commandLine.mapArguments(lines).size(), 1);
        {
            // The scope destroys config, which writes the file out before the other registry reads
            // it. Keys are set as text, since the int keys of writeConfig would turn 08 into 8.
            QSettings config(m_config, QSettings::IniFormat);
            config.beginGroup(QStringLiteral("com"));
            for (const QString &line : lines)
                config.setValue(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
        PortRegistry registry;
        registerSimulatedPorts(registry);
        // With no devices, number 8 can get a target only from a mapping. A refused single line
        // must therefore leave it empty, and the doubled one must leave sim.
        const QStringList problems =
            registry.useDevices([] { return QList<SerialDevice>{}; }, m_config);
        QCOMPARE(problems, QStringList{m_config + QStringLiteral(" [com] ") + problem});
        // Of a number given twice the first line holds, as on the command line.
        const QString first = lines.size() > 1 ? lines.first().section(u'=', 1) : QString();
        QCOMPARE(registry.targetOf(8), first);
        QCOMPARE(commandLine.targetOf(8), first);
    }

    // A configuration file that is not a regular file is neither read nor written: the tool says
    // so once and goes on with the numbering of this run. (An unreadable one: tst_commandline.)
    void configurationThatCannotBeRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("FIFO") << QStringLiteral("fifo")
                              << QStringLiteral("不是普通文件（是命名管道、设备或套接字）");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("是一个文件夹");
    }
    void configurationThatCannotBeRead() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        const QByteArray path = QFile::encodeName(m_config);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so the registry has to look at the kind of file before it opens it.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(m_config));
        const QFileInfo before(m_config);
        PortRegistry registry;
        const QStringList problems = registry.useDevices(
            [] { return QList<SerialDevice>{adapter(QStringLiteral("/dev/ttyUSB0"), "A1")}; },
            m_config);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].startsWith(QStringLiteral("配置文件 ") + m_config + u' ' + problem),
                 qPrintable(problems[0]));
        // Numbered for this run; nothing read from the file, nothing written to it.
        QCOMPARE(numbersOf(registry), (Numbers{{1, "/dev/ttyUSB0"}}));
        QCOMPARE(registry.targetOf(1), QStringLiteral("/dev/ttyUSB0"));
        const QFileInfo after(m_config);
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.lastModified(), before.lastModified());
        QCOMPARE(after.size(), before.size());
    }

    // --list-ports shows what identifies an adapter.
    void listingDescribesAdapters() {
        PortRegistry registry;
        registry.useDevices(
            [] { return QList<SerialDevice>{adapter(QStringLiteral("/dev/ttyUSB0"), "A1")}; },
            m_config);
        // The first line is enough, as the path of the configuration file comes after the ports.
        // Ids are printed in hex with leading zeros, 0x0403 as 0403.
        QCOMPARE(
            startup::portList(registry).first(),
            QStringLiteral("1  /dev/ttyUSB0  FT232R USB UART，厂商 FTDI，USB 0403:6001，序列号 "
                           "A1，by-id usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
        PortRegistry empty;
        QCOMPARE(startup::portList(empty), QStringList{QStringLiteral("没有找到串口设备。")});
    }
};

QTEST_GUILESS_MAIN(PortNumbering)
#include "tst_portnumbering.moc"
