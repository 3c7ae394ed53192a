#include "linktest/linkrun.h"
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "sim/gilbertelliott.h"
#include "support/airengines.h"
#include "support/linkcsv.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <unistd.h>

Q_DECLARE_METATYPE(LinkMode)

namespace {

constexpr int kBaud = 115200;
const QByteArray kFrequency = QByteArray::fromHex("433000433000");
constexpr qint64 kGiveUpMs = 3000;

// A module of this process on a channel with a link test on it that writes each packet onto the
// air as one burst, so that the link test's figures and the channel's counters count alike.
struct Station {
    explicit Station(const QString &target)
        : run([this](const QByteArray &packet) { link->transmit(packet); },
              [] { return qint64(0); }) {
        const auto read = readAirOptions(target.mid(4));
        if (const QString *problem = std::get_if<QString>(&read))
            qFatal("%s: %s", qPrintable(target), qPrintable(*problem));
        link = std::make_unique<AirLink>(std::get<AirOptions>(read));
        QObject::connect(link.get(), &RadioLink::heard, link.get(),
                         [this](const QByteArray &payload) {
                             ++heardBursts;
                             run.received(payload);
                         });
        link->tune(kFrequency);
        link->powerOn(kBaud);
    }
    bool waitJoined() {
        return QTest::qWaitFor([&] { return link->ready() && !link->channel().alone(); }, 20000);
    }
    // Starts the link test; true when it started.
    bool start(LinkMode mode, int packets, int bytes, int intervalMs) {
        return !run.start({bytes, intervalMs, quint32(packets), mode, kGiveUpMs}).has_value();
    }
    // Once every packet is out: stops and waits for those in flight, each up to its give-up time.
    bool finish(int packets) {
        if (!QTest::qWaitFor([&] { return run.figures().sent >= quint64(packets); }, 120000))
            return false;
        run.stop();
        return QTest::qWaitFor([&] { return !run.running(); }, int(kGiveUpMs) + 20000);
    }

    std::unique_ptr<AirLink> link;
    LinkRun run;
    qint64 heardBursts = 0;
};

// Whether `count` of `n` is within three standard deviations of a share `p` of them.
bool withinBinomialSpread(double count, int n, double p) {
    return std::abs(count - n * p) <= 3 * std::sqrt(n * p * (1 - p));
}

} // namespace

// The channel's faults, each between two modules of this process on a private dbus-daemon's
// session bus and through a real mosquitto, both started by the test: the link test's figures
// against the channel's own counters, and against what the faults' formulas give.
class TestAirFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<BusDaemon> m_bus;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MqttBroker> m_broker;

    QString target(bool broker, const QString &options) const {
        QString name = QStringLiteral("%1-%2").arg(QTest::currentTestFunction()).arg(getpid());
        if (const char *tag = QTest::currentDataTag())
            name += u'-' + QString::fromLatin1(tag);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        if (!broker)
            return QStringLiteral("sim:%1?dest=FFFF%2").arg(name, options);
        return QStringLiteral("sim:%1@127.0.0.1:%2?dest=FFFF%3")
            .arg(name)
            .arg(m_broker->port())
            .arg(options);
    }
    static void engines() { QTest::addColumn<bool>("broker"); }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<BusDaemon>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
        m_bus->useAsSessionBus();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
        m_broker =
            std::make_unique<MqttBroker>(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY2(m_broker->start(), qPrintable(m_broker->log()));
    }
    void cleanupTestCase() {
        m_broker.reset();
        m_folder.reset();
        m_bus.reset();
    }

    void fade_data() {
        engines();
        QTest::addColumn<QString>("options");
        QTest::addColumn<double>("leastMeanRun"); // 0: runs not looked at
        // A fade of 500 ms at 10 ms holds 50.5 packets on average (a tenth of that where the
        // machine's load stretches the interval tenfold); losses as independent as the link
        // test's of loss=33 would come in runs of 1.5. The seed fixes the states' lengths: how
        // many packets each fade takes is what the timing gives.
        QTest::newRow("bus, fade=1000/500") << false << "&fade=1000/500&seed=3" << 5.0;
        QTest::newRow("bus, fade=1000/500, loss=50, goodloss=5")
            << false << "&fade=1000/500&loss=50&goodloss=5&seed=4" << 0.0;
        QTest::newRow("broker, fade=1000/500") << true << "&fade=1000/500&seed=3" << 5.0;
    }
    // 发送 on a fading module, 接收 on a plain one: the packets the fade took are lost to the
    // link test and none other, and they go in runs.
    void fade() {
        QFETCH(bool, broker);
        QFETCH(QString, options);
        QFETCH(double, leastMeanRun);
        constexpr int kPackets = 600;
        constexpr int kIntervalMs = 10;
        Station fading(target(broker, options));
        Station receiver(target(broker, QString()));
        QVERIFY(fading.waitJoined());
        QVERIFY(receiver.waitJoined());
        QVERIFY(receiver.start(LinkMode::Receive, kPackets, 32, kIntervalMs));
        QVERIFY(fading.start(LinkMode::Send, kPackets, 32, kIntervalMs));
        QVERIFY(fading.finish(kPackets));
        QTRY_COMPARE(fading.link->sentBursts() + fading.link->lostBursts(), qint64(kPackets));
        QTRY_COMPARE(receiver.heardBursts, fading.link->sentBursts());
        const LinkFigures f = receiver.run.figures();
        QCOMPARE(qint64(f.received), kPackets - fading.link->lostBursts());
        // Lost between the first and the last that came: those at either end are not seen.
        QVERIFY(f.lost > 0 && qint64(f.lost) <= fading.link->lostBursts());
        QCOMPARE(f.duplicates + f.outOfOrder + f.crcErrors, 0u);
        if (leastMeanRun == 0)
            return;
        // The runs, from the export's line for each number.
        const QString csv = m_folder->filePath(QStringLiteral("fade.csv"));
        QCOMPARE(receiver.run.exportTo(csv), std::nullopt);
        const LinkCsv lines = LinkCsv::read(csv);
        int runs = 0;
        for (qsizetype i = 0; i < lines.statuses.size(); ++i)
            runs += lines.statuses[i] == QStringLiteral("丢失") &&
                    (i == 0 || lines.statuses[i - 1] != QStringLiteral("丢失"));
        QCOMPARE(lines.statuses.count(QStringLiteral("丢失")), qsizetype(f.lost));
        const double meanRun = double(f.lost) / runs;
        QVERIFY2(meanRun >= leastMeanRun,
                 qPrintable(QStringLiteral("%1 lost in %2 runs").arg(f.lost).arg(runs)));
    }

    void bitErrors_data() {
        engines();
        QTest::addColumn<QString>("options");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("bytes");
        QTest::newRow("bus, ber=1e-3, 32 bytes") << false << "&ber=1e-3&seed=1" << 1e-3 << 32;
        QTest::newRow("bus, ber=1e-4, 256 bytes") << false << "&ber=0.0001&seed=2" << 1e-4 << 256;
        QTest::newRow("broker, ber=1e-3, 32 bytes") << true << "&ber=1e-3&seed=1" << 1e-3 << 32;
    }
    // 发送 on a module with bit errors, 接收 on a plain one: the packets damaged on the air are
    // near PER = 1 − (1 − BER)^bits of them (within three standard deviations; seeded, the same
    // bits each run), the link test counts them as 误码 where it still finds their head, as
    // lost where it does not, and receives every other one whole.
    void bitErrors() {
        QFETCH(bool, broker);
        QFETCH(QString, options);
        QFETCH(double, rate);
        QFETCH(int, bytes);
        constexpr int kPackets = 300;
        const int intervalMs = std::max(10, bytes * 10'000 / kBaud * 2);
        Station damaging(target(broker, options));
        Station receiver(target(broker, QString()));
        QVERIFY(damaging.waitJoined());
        QVERIFY(receiver.waitJoined());
        QVERIFY(receiver.start(LinkMode::Receive, kPackets, bytes, intervalMs));
        QVERIFY(damaging.start(LinkMode::Send, kPackets, bytes, intervalMs));
        QVERIFY(damaging.finish(kPackets));
        QTRY_COMPARE(receiver.heardBursts, qint64(kPackets));
        const double per = 1 - std::pow(1 - rate, bytes * 8);
        const qint64 damaged = damaging.link->damagedBursts();
        QVERIFY2(withinBinomialSpread(damaged, kPackets, per),
                 qPrintable(QStringLiteral("%1 damaged, PER %2").arg(damaged).arg(per)));
        const LinkFigures f = receiver.run.figures();
        QCOMPARE(qint64(f.received), kPackets - damaged);
        QVERIFY2(f.crcErrors > 0 && qint64(f.crcErrors) <= damaged &&
                     damaged <= qint64(f.crcErrors + f.lost) + 2,
                 qPrintable(QStringLiteral("误码 %1, 丢失 %2, damaged %3")
                                .arg(f.crcErrors)
                                .arg(f.lost)
                                .arg(damaged)));
        QVERIFY2(withinBinomialSpread(f.crcErrors, kPackets, per),
                 qPrintable(QStringLiteral("误码 %1, PER %2").arg(f.crcErrors).arg(per)));
        QCOMPARE(damaging.link->lostBursts(), 0);
    }

    void jitter_data() {
        engines();
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("reorders");
        QTest::newRow("bus, jitter=100") << false << "&jitter=100&seed=5" << false;
        QTest::newRow("bus, jitter=100, reorder=1")
            << false << "&jitter=100&reorder=1&seed=5" << true;
        QTest::newRow("broker, jitter=100") << true << "&jitter=100&seed=5" << false;
    }
    // 发送 on a module with jitter, 回送 on a plain one: the echoes come up to the jitter later
    // (of 100 draws up to 100 ms, one is over 50 ms but for a chance of 2^-100), all of them,
    // in order unless reorder=1 lets them overtake each other.
    void jitter() {
        QFETCH(bool, broker);
        QFETCH(QString, options);
        QFETCH(bool, reorders);
        constexpr int kPackets = 100;
        Station jittering(target(broker, options));
        Station echo(target(broker, QString()));
        QVERIFY(jittering.waitJoined());
        QVERIFY(echo.waitJoined());
        QVERIFY(echo.start(LinkMode::Echo, kPackets, 32, 10));
        QVERIFY(jittering.start(LinkMode::Send, kPackets, 32, 10));
        QVERIFY(jittering.finish(kPackets));
        const LinkFigures f = jittering.run.figures();
        QCOMPARE(f.received, quint64(kPackets));
        QCOMPARE(f.lost + f.duplicates + f.crcErrors, 0u);
        QVERIFY(f.roundTripMost);
        QVERIFY2(*f.roundTripMost >= 50, qPrintable(QString::number(*f.roundTripMost)));
        const LinkFigures there = echo.run.figures();
        if (reorders) {
            QVERIFY(f.outOfOrder > 0);
            QVERIFY(there.outOfOrder > 0);
        } else {
            QCOMPARE(f.outOfOrder, 0u);
            QCOMPARE(there.outOfOrder, 0u);
        }
    }

    void halfDuplex_data() {
        engines();
        QTest::addColumn<QString>("duplex");
        QTest::addColumn<LinkMode>("there");
        QTest::addColumn<bool>("loses");
        // 64-byte packets take 5.6 ms of air every 10 ms: an echo sent at once overlaps the
        // next packet.
        QTest::newRow("bus, half, one way")
            << false << "&duplex=half" << LinkMode::Receive << false;
        QTest::newRow("bus, half, both ways") << false << "&duplex=half" << LinkMode::Echo << true;
        QTest::newRow("bus, full, both ways") << false << "&duplex=full" << LinkMode::Echo << false;
        QTest::newRow("broker, half, both ways")
            << true << "&duplex=half" << LinkMode::Echo << true;
    }
    // 发送 here, 回送 or 接收 there, both modules of the same duplex: half duplex, what one
    // module sent while the other was sending is lost, each counted by the module that did not
    // hear it; one sending at a time, and full duplex, lose nothing.
    void halfDuplex() {
        QFETCH(bool, broker);
        QFETCH(QString, duplex);
        QFETCH(LinkMode, there);
        QFETCH(bool, loses);
        constexpr int kPackets = 200;
        Station here(target(broker, duplex));
        Station far(target(broker, duplex));
        QVERIFY(here.waitJoined());
        QVERIFY(far.waitJoined());
        QVERIFY(far.start(there, kPackets, 64, 10));
        QVERIFY(here.start(LinkMode::Send, kPackets, 64, 10));
        QVERIFY(here.finish(kPackets));
        QCOMPARE(here.link->collidedBursts() + far.link->collidedBursts(), 0);
        if (there == LinkMode::Receive) {
            QTRY_COMPARE(far.run.figures().received, quint64(kPackets));
            QCOMPARE(far.run.figures().lost, 0u);
            QCOMPARE(here.link->deafBursts() + far.link->deafBursts(), 0);
            return;
        }
        const LinkFigures f = here.run.figures();
        QCOMPARE(f.received + f.lost, quint64(kPackets));
        QCOMPARE(qint64(f.lost), here.link->deafBursts() + far.link->deafBursts());
        QCOMPARE(f.lost > 0, loses);
        QCOMPARE(qint64(far.run.figures().received), kPackets - far.link->deafBursts());
    }

    void collisions_data() {
        engines();
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("bus, at once") << false << true;
        QTest::newRow("bus, one after the other") << false << false;
        QTest::newRow("broker, at once") << true << true;
    }
    // Two modules send to a third, half duplex: at once (each on the air for 5.6 ms of every
    // 10, so that their bursts overlap whatever their phase), it loses both of each pair that
    // overlaps and hears the rest; one after the other, it hears everything.
    void collisions() {
        QFETCH(bool, broker);
        QFETCH(bool, atOnce);
        constexpr int kPackets = 100;
        Station one(target(broker, QString()));
        Station two(target(broker, QString()));
        Station receiver(target(broker, QStringLiteral("&duplex=half")));
        QVERIFY(one.waitJoined());
        QVERIFY(two.waitJoined());
        QVERIFY(receiver.waitJoined());
        QVERIFY(one.start(LinkMode::Send, kPackets, 64, 10));
        if (!atOnce)
            QVERIFY(one.finish(kPackets));
        QVERIFY(two.start(LinkMode::Send, kPackets, 64, 10));
        QVERIFY(one.finish(kPackets));
        QVERIFY(two.finish(kPackets));
        const qint64 sent = one.link->sentBursts() + two.link->sentBursts();
        QCOMPARE(sent, 2 * kPackets);
        QTRY_COMPARE(receiver.heardBursts + receiver.link->collidedBursts(), sent);
        QCOMPARE(receiver.link->deafBursts(), 0);
        if (atOnce)
            QVERIFY2(receiver.link->collidedBursts() >= 2,
                     qPrintable(QString::number(receiver.link->collidedBursts())));
        else
            QCOMPARE(receiver.link->collidedBursts(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAirFaults)
#include "tst_airfaults.moc"
