/*
 * Checks the text form of a simulated radio channel: readAirOptions returns a variant holding
 * either an AirOptions or a message, and the slots compare whichever side comes out. A slot whose
 * name ends in _data fills a table, and Qt Test runs the slot of the same name without that ending
 * once per row, whatever their order in the class. Other slots hold the status text and the usage
 * text against the same grammar. The last two go through a PortRegistry, where
 * registerSimulatedPorts has to run before mappings are read, to show that faulty text is reported
 * at mapping time.
 */
#include "serial/portregistry.h"
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "sim/echopeer.h"
#include "sim/simulatedmodule.h"
#include "sim/simulatedports.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Test tables store their cells by metatype, so both types are declared here to be usable as
// columns. The macro specialises a template and has to stand at global scope, ahead of the
// addColumn calls that use the types.
Q_DECLARE_METATYPE(std::optional<uint16_t>)
Q_DECLARE_METATYPE(AirOptions)

namespace {

// A cell's type must match its column exactly. A bare std::nullopt is a type of its own, so the
// rows use this to stream an empty std::optional<uint16_t>.
std::optional<uint16_t> none() {
    return std::nullopt;
}
// Does the same for a present value: a literal such as 0x1234 is an int and would not match the
// optional column.
std::optional<uint16_t> address(uint16_t value) {
    return value;
}

// The options of channel "x" as `change` leaves them.
template <typename Change> AirOptions channelX(Change change) {
    // Whatever `change` leaves alone keeps its default, so comparing the whole object later also
    // catches an option that was set without being asked for.
    AirOptions options;
    options.channel = QStringLiteral("x");
    change(options);
    return options;
}

} // namespace

class TestAirOptions : public QObject {
    Q_OBJECT

private slots:
    // The column names are plain strings that reads() looks up at run time; a misspelt one
    // compiles and fails only when the row runs.
    void reads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<std::optional<uint16_t>>("identity");
        QTest::addColumn<std::optional<uint16_t>>("destination");
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("delay");
        QTest::newRow("name only") << "AIR"
                                   << "AIR" << none() << none() << 0 << 0;
        QTest::newRow("every character allowed") << "a-Z_09"
                                                 << "a-Z_09" << none() << none() << 0 << 0;
        // Addresses are hexadecimal without a prefix while loss and delay are decimal: id=1234 has
        // to give 0x1234, which is 4660, but loss=10 is ten.
        QTest::newRow("all options") << "desk?id=1234&dest=5678&loss=10&delay=250"
                                     << "desk" << address(0x1234) << address(0x5678) << 10 << 250;
        // FFFF is accepted as a destination here, although refuses_data has it refused as an
        // identity. Leading zeros count towards the four digits, so 00ab is 0x00AB.
        QTest::newRow("any order, lower case hex")
            << "x?delay=0&dest=ffff&id=00ab"
            << "x" << address(0x00AB) << address(0xFFFF) << 0 << 0;
        // Both upper limits are inclusive; 101 and 60001 are the refused neighbours in
        // refuses_data.
        QTest::newRow("loss=100, delay at its most") << "x?loss=100&delay=60000"
                                                     << "x" << none() << none() << 100 << 60000;
        // The longest name accepted; one character more is refused.
        QTest::newRow("64 characters")
            << QString(64, u'n') << QString(64, u'n') << none() << none() << 0 << 0;
    }

    void reads() {
        QFETCH(QString, text);
        const auto read = readAirOptions(text);
        const AirOptions *options = std::get_if<AirOptions>(&read);
        // get_if gives null when the variant holds the message instead. QFAIL prints that message
        // and returns, so the comparisons below run only with options present.
        if (!options)
            QFAIL(qPrintable(std::get<QString>(read)));
        // QTEST compares with the current row's cell in the named column, and the two types must
        // agree.
        QTEST(options->channel, "channel");
        QTEST(options->identity, "identity");
        QTEST(options->destination, "destination");
        QTEST(options->lossPercent, "loss");
        QTEST(options->delayMs, "delay");
    }

    void refuses_data() {
        QTest::addColumn<QString>("text");
        // Only a fragment is compared, so the wording around it may change while the row still
        // proves which rule refused the text. Rows that quote the value also prove that the
        // message repeats what was typed.
        QTest::addColumn<QString>("says"); // a part of the message that names the fault
        QTest::newRow("empty name") << ""
                                    << "信道名";
        QTest::newRow("space in the name") << "my air"
                                           << "信道名“my air”";
        QTest::newRow("slash in the name") << "../etc"
                                           << "信道名";
        // One character past the limit that reads_data accepts.
        QTest::newRow("65 characters") << QString(65, u'n') << "1 到 64";
        // A question mark promises at least one name=value pair. This row and the next two lack
        // the pair, the value and the key in turn, and share one message.
        QTest::newRow("nothing after ?") << "x?"
                                         << "名称=值";
        QTest::newRow("no value") << "x?id"
                                  << "名称=值";
        QTest::newRow("no key") << "x?=1234"
                                << "名称=值";
        QTest::newRow("unknown key") << "x?power=10"
                                     << "未知选项“power”";
        // A repeated key is an error; neither the first nor the last value wins silently.
        QTest::newRow("key twice") << "x?loss=1&loss=2"
                                   << "loss 写了两次";
        // Exactly four digits are wanted: 123 is not padded to 0123, and 12345 is not cut.
        QTest::newRow("three digits") << "x?id=123"
                                      << "四位十六进制数";
        QTest::newRow("five digits") << "x?dest=12345"
                                     << "四位十六进制数";
        QTest::newRow("not hex") << "x?dest=12G4"
                                 << "“12G4”";
        QTest::newRow("broadcast identity") << "x?id=FFFF"
                                            << "FFFF";
        QTest::newRow("loss over 100") << "x?loss=101"
                                       << "0 到 100";
        // Loss is a whole number, so a sign and a fraction are answered with the same range
        // message as 101.
        QTest::newRow("negative loss") << "x?loss=-1"
                                       << "0 到 100";
        QTest::newRow("fractional loss") << "x?loss=2.5"
                                         << "0 到 100";
        QTest::newRow("delay over a minute") << "x?delay=60001"
                                             << "0 到 60000";
        QTest::newRow("delay with a unit") << "x?delay=5ms"
                                           << "“5ms”";
        QTest::newRow("seed not a number") << "x?seed=abc"
                                           << "seed";
        // An @ announces a broker, so an empty host is an error and does not fall back to the
        // session bus.
        QTest::newRow("broker without a host") << "x@"
                                               << "MQTT";
        QTest::newRow("broker host with a space") << "x@lab server"
                                                  << "MQTT";
        // 0 and 65536 are the nearest values outside the accepted range and get the range message.
        // A port that is no number at all, in the third row, gets the one about MQTT.
        QTest::newRow("port zero") << "x@lab:0"
                                   << "1 到 65535";
        QTest::newRow("port too large") << "x@lab:65536"
                                        << "1 到 65535";
        QTest::newRow("port not a number") << "x@lab:http"
                                           << "MQTT";
        QTest::newRow("tls neither 0 nor 1") << "x@lab?tls=yes"
                                             << "tls";
        // The user name is fine in itself; what is missing is a broker to present it to.
        QTest::newRow("user without a broker") << "x?user=ana"
                                               << "MQTT";
        QTest::newRow("password and its file") << "x@lab?password=a&passwordfile=/p"
                                               << "只能给一个";
        // The channel's faults.
        QTest::newRow("fade without a slash") << "x?fade=2000"
                                              << "fade 应写成 好时段/衰落时段";
        // Both halves of fade must be at least 1 ms, so a zero on either side of the slash is not
        // a way to switch fading off.
        QTest::newRow("fade of 0 ms") << "x?fade=2000/0"
                                      << "fade 应写成";
        // Ten minutes are 600000 ms, and this is one more. readsFaults_data accepts 600000 itself.
        QTest::newRow("fade beyond ten minutes") << "x?fade=600001/300"
                                                 << "1 到 600000";
        QTest::newRow("fade with a unit") << "x?fade=2s/300ms"
                                          << "“2s/300ms”";
        QTest::newRow("goodloss without fade") << "x?goodloss=5"
                                               << "goodloss 只与 fade 一起用";
        QTest::newRow("ber over 1") << "x?ber=1.5"
                                    << "ber 应为 0 到 1 之间的数";
        QTest::newRow("negative ber") << "x?ber=-1e-4"
                                      << "“-1e-4”";
        QTest::newRow("ber as a percent") << "x?ber=1%"
                                          << "ber 应为";
        // Number parsers commonly accept "nan", and both nan < 0 and nan > 1 are false, so a range
        // test written that way would let it through. This row pins that it is refused.
        QTest::newRow("ber not a number") << "x?ber=nan"
                                          << "ber 应为";
        QTest::newRow("jitter beyond a minute") << "x?jitter=60001"
                                                << "jitter 应为 0 到 60000";
        QTest::newRow("jitter with a unit") << "x?jitter=5ms"
                                            << "“5ms”";
        // Each value is within its own limit, but 50000 + 10001 = 60001 exceeds the 60000 allowed
        // for the two together.
        QTest::newRow("jitter and delay beyond a minute") << "x?delay=50000&jitter=10001"
                                                          << "delay 与 jitter 之和";
        // Jitter is given so that the rule tying reorder to jitter is met and only the value "yes"
        // can be at fault.
        QTest::newRow("reorder neither 0 nor 1") << "x?jitter=5&reorder=yes"
                                                 << "reorder 应为 0 或 1";
        QTest::newRow("reorder without jitter") << "x?reorder=1"
                                                << "reorder 只与 jitter 一起用";
        QTest::newRow("duplex neither half nor full") << "x?duplex=simplex"
                                                      << "duplex 应为 half 或 full";
        // The smallest valid fade is there to satisfy the rule that goodloss needs one, leaving
        // the range as the only fault.
        QTest::newRow("goodloss over 100") << "x?fade=1/1&goodloss=101"
                                           << "goodloss 应为 0 到 100";
    }

    void readsBrokers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        // An empty host is how a channel on the session bus is told from one on a broker. port()
        // still answers 1883 then.
        QTest::newRow("session bus") << "desk" << QString() << 1883 << false << QString();
        QTest::newRow("host only") << "lab@lab-server"
                                   << "lab-server" << 1883 << false << QString();
        QTest::newRow("host and port") << "lab@10.0.0.5:1999"
                                       << "10.0.0.5" << 1999 << false << QString();
        QTest::newRow("TLS") << "lab@broker.lab.example?tls=1&cafile=/etc/ca.pem"
                             << "broker.lab.example" << 8883 << true << QString();
        // The brackets keep the colons of an IPv6 address apart from the one before the port, and
        // are not part of the stored host. The given port wins over the TLS default of 8883.
        QTest::newRow("IPv6, TLS on a port") << "lab@[fd00::5]:9000?tls=1&user=ana&password=x"
                                             << "fd00::5" << 9000 << true << "ana";
    }

    // Where a channel's broker is: its host, its port (1883, 8883 with TLS, unless given).
    void readsBrokers() {
        QFETCH(QString, text);
        const auto read = readAirOptions(text);
        const AirOptions *options = std::get_if<AirOptions>(&read);
        if (!options)
            QFAIL(qPrintable(std::get<QString>(read)));
        QTEST(options->brokerHost, "host");
        // Cast because the column is an int and QTEST compares equal types only.
        QTEST(int(options->port()), "port");
        QTEST(options->tls, "tls");
        QTEST(options->user, "user");
        // The expected name is cut from the text itself: "lab@lab-server" has its @ at 3, giving
        // "lab". Without an @ the whole text is taken, so a row without a broker must not carry
        // options.
        QCOMPARE(options->channel,
                 text.left(text.indexOf(u'@') < 0 ? text.size() : text.indexOf(u'@')));
    }

    void readsFaults_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AirOptions>("expected");
        // With fade and no loss given, the loss during a fade becomes 100 percent instead of the
        // usual default of 0.
        QTest::newRow("fade: all lost in a fade") << "x?fade=2000/300" << channelX([](auto &o) {
            o.fade = AirOptions::Fade{2000, 300};
            o.lossPercent = 100;
        });
        // goodloss stands before fade, so the rule that it needs one cannot depend on the order of
        // the options. The explicit loss=40 replaces the 100 that fade alone brings, and 1/600000
        // touches both ends of the range.
        QTest::newRow("fade with loss and goodloss")
            << "x?goodloss=5&fade=1/600000&loss=40&seed=9" << channelX([](auto &o) {
                   o.fade = AirOptions::Fade{1, 600000};
                   o.lossPercent = 40;
                   o.goodLossPercent = 5;
                   o.seed = 9;
               });
        // From here to ber=.001: exponent form, plain decimals, a bare leading point and the upper
        // limit 1 are all accepted.
        QTest::newRow("ber=1e-4") << "x?ber=1e-4"
                                  << channelX([](auto &o) { o.bitErrorRate = 1e-4; });
        QTest::newRow("ber=0.5") << "x?ber=0.5" << channelX([](auto &o) { o.bitErrorRate = 0.5; });
        QTest::newRow("ber=1") << "x?ber=1" << channelX([](auto &o) { o.bitErrorRate = 1; });
        QTest::newRow("ber=.001") << "x?ber=.001"
                                  << channelX([](auto &o) { o.bitErrorRate = 0.001; });
        QTest::newRow("jitter=200&reorder=1") << "x?jitter=200&reorder=1" << channelX([](auto &o) {
            o.jitterMs = 200;
            o.reorder = true;
        });
        // The sum is exactly 60000, the largest allowed. reorder=0 leaves the flag at its default.
        QTest::newRow("delay and jitter a minute")
            << "x?delay=50000&jitter=10000&reorder=0" << channelX([](auto &o) {
                   o.delayMs = 50000;
                   o.jitterMs = 10000;
               });
        QTest::newRow("duplex=half")
            << "x?duplex=half" << channelX([](auto &o) { o.halfDuplex = true; });
        // Naming the default changes nothing, so the expected object is the untouched one.
        QTest::newRow("duplex=full") << "x?duplex=full" << channelX([](auto &) {});
    }
    void readsFaults() {
        QFETCH(QString, text);
        QFETCH(AirOptions, expected);
        const auto read = readAirOptions(text);
        const AirOptions *options = std::get_if<AirOptions>(&read);
        if (!options)
            QFAIL(qPrintable(std::get<QString>(read)));
        QVERIFY(*options == expected);
    }

    void statusText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no options") << "desk"
                                    << "desk";
        QTest::newRow("fade and ber") << "desk?fade=2000/300&ber=1e-4"
                                      << "desk · fade 2000/300 ms · ber 1e-4";
        // dest and seed keep their place as typed, while loss and delay leave the query and follow
        // it in words.
        QTest::newRow("addresses stay, faults after them")
            << "desk?loss=20&dest=FFFF&delay=500&seed=1"
            << "desk?dest=FFFF&seed=1 · loss 20% · delay 500 ms";
        // user=ana is typed last but comes out directly after the host, because the options before
        // it have moved into the worded part.
        QTest::newRow("every fault") << "lab@h?fade=1/2&loss=50&goodloss=5&jitter=100&reorder=1&"
                                        "duplex=half&user=ana"
                                     << "lab@h?user=ana · fade 1/2 ms · loss 50% · goodloss 5% · "
                                        "jitter 100 ms · reorder · duplex half";
        // Values equal to the default are not shown at all, and the question mark goes too once no
        // option is left behind it.
        QTest::newRow("those that change nothing") << "desk?reorder=0&jitter=5&duplex=full"
                                                   << "desk · jitter 5 ms";
    }
    // The status line's port text names the faults in words; the rest stays as given.
    void statusText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(airStatusText(text), shown);
    }

    void refuses() {
        QFETCH(QString, text);
        QFETCH(QString, says);
        const auto read = readAirOptions(text);
        const QString *problem = std::get_if<QString>(&read);
        // Getting options here means that the faulty text was accepted. The check also keeps the
        // next line from using a null pointer.
        QVERIFY(problem);
        QVERIFY2(problem->contains(says), qPrintable(*problem));
    }

    // Every row of the option table is read by its name, named where a name is unknown or
    // wanted only with a broker, and shown in the usage text.
    void everyOptionOfTheTable() {
        const QString usage = airOptionsUsage(QStringLiteral("> "), QStringLiteral("  "));
        // std::get throws if the text was accepted, so these two lines also require that both
        // texts are refused.
        const QString unknown = std::get<QString>(readAirOptions(QStringLiteral("x?power=1")));
        const QString brokerOnly = std::get<QString>(readAirOptions(QStringLiteral("x?user=a")));
        QVERIFY(usage.startsWith(QStringLiteral("> ")));
        for (const AirOption &option : airOptionTable()) {
            const QString name = QLatin1String(option.name);
            QVERIFY2(usage.contains(name + u'='), qPrintable(name));
            QVERIFY2(unknown.contains(name), qPrintable(name));
            // The message starts with the names joined by "、" and followed by a space. Splitting
            // that first section compares whole names, so "password" is not found merely because
            // "passwordfile" is listed. The comparison works both ways: a name must be listed
            // exactly when its row is brokerOnly.
            QCOMPARE(brokerOnly.section(u' ', 0, 0).split(u'、').contains(name), option.brokerOnly);
            // The value 1 does not suit every option: fade=1 has no slash, for example. A refusal
            // is therefore fine as long as it begins with the option's own name, which shows that
            // the name was recognised.
            const auto read = readAirOptions(QStringLiteral("x@lab?%1=%2").arg(name, u"1"));
            if (const QString *problem = std::get_if<QString>(&read))
                QVERIFY2(problem->startsWith(name + u' '), qPrintable(*problem));
        }
        // Pins one line exactly, including the padding between the option and its description.
        QVERIFY2(usage.contains(QStringLiteral("loss=P       丢失 P% 的数据包\n")),
                 qPrintable(usage));
    }

    // "tls=0" and an empty "user=" ask nothing of a broker, so a channel on the bus takes them.
    void brokerOptionsThatAskNothing() {
        QVERIFY(std::holds_alternative<AirOptions>(readAirOptions(QStringLiteral("x?tls=0"))));
        QVERIFY(std::holds_alternative<AirOptions>(readAirOptions(QStringLiteral("x?user="))));
        // The same option with another value does need a broker, so the exemption hangs on the
        // value and not on the name.
        QVERIFY(std::holds_alternative<QString>(readAirOptions(QStringLiteral("x?tls=1"))));
    }

    // The command line's mapping reads the options when the tool starts, not at the first open.
    void checkedWhenMapped() {
        PortRegistry registry;
        registerSimulatedPorts(registry);
        // Good and bad mappings alternate, to show that a refused one does not stop those after it
        // and that problems come back in argument order.
        const QStringList problems = registry.mapArguments(
            {QStringLiteral("2=sim:desk?id=1234"), QStringLiteral("3=sim:bad name"),
             QStringLiteral("4=sim"), QStringLiteral("5=sim:desk?loss=200")});
        QCOMPARE(problems.size(), 2);
        // A problem is the argument as typed, a colon, and then readAirOptions' own message.
        QVERIFY2(problems[0].startsWith(QStringLiteral("--com 3=sim:bad name: 信道名")),
                 qPrintable(problems[0]));
        QVERIFY2(problems[1].startsWith(QStringLiteral("--com 5=sim:desk?loss=200: loss")),
                 qPrintable(problems[1]));
        QCOMPARE(registry.targetOf(2), QStringLiteral("sim:desk?id=1234"));
        QCOMPARE(registry.targetOf(4), QStringLiteral("sim"));
        QVERIFY(registry.targetOf(3) != QStringLiteral("sim:bad name"));
        // qobject_cast gives null for any other class, so each step down from backend to module to
        // link is verified before it is used.
        auto *onAir = qobject_cast<SimulatedModule *>(registry.backendFor(2));
        QVERIFY(onAir);
        auto *link = qobject_cast<AirLink *>(onAir->link());
        QVERIFY(link);
        QCOMPARE(link->options().channel, QStringLiteral("desk"));
        QCOMPARE(link->options().identity, std::optional<uint16_t>(0x1234));
        // Plain "sim" without a channel name is served by an echo peer and not by a link on the
        // air.
        auto *echoing = qobject_cast<SimulatedModule *>(registry.backendFor(4));
        QVERIFY(echoing && qobject_cast<EchoPeer *>(echoing->link()));
    }

    // Mappings in the configuration file are read the same way, and listed as simulated.
    void checkedInTheConfiguration() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("ports.ini"));
        {
            // The inner scope matters: QSettings writes its pending values at the latest when
            // destroyed, and the registry below has to find them in the file.
            QSettings config(file, QSettings::IniFormat);
            config.setValue(QStringLiteral("com/3"), QStringLiteral("sim:bad name"));
            config.setValue(QStringLiteral("com/4"), QStringLiteral("sim:desk?dest=FFFF"));
        }
        PortRegistry registry;
        registerSimulatedPorts(registry);
        // The device lister returns nothing, so serial ports of the machine running the test
        // cannot add to the entries counted below.
        const QStringList problems =
            registry.useDevices([] { return QList<SerialDevice>{}; }, file);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(QStringLiteral("信道名“bad name”")), qPrintable(problems[0]));
        const QList<PortRegistry::Entry> entries = registry.entries();
        // The refused mapping of port 3 is reported but not listed.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].target, QStringLiteral("sim:desk?dest=FFFF"));
        QVERIFY2(entries[0].text().contains(QStringLiteral("模拟数传模块")),
                 qPrintable(entries[0].text()));
    }
};

// Builds a QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAirOptions)
#include "tst_airoptions.moc"
