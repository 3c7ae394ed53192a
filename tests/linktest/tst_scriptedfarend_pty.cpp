#include "linktest/linkport.h"
#include "linktest/linkreport.h"
#include "linktest/loadsweep.h"
#include "linktest/sweepcsv.h"
#include "linktest/testpacket.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/linkcsv.h"
#include "support/pty.h"

#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

namespace {

// A 回送 peer of this tool behind a kernel pseudo-terminal, as a script: packets whose number
// `drop` names never reach it; the others it counts, reports and sends back after `delayMs`,
// those `damage` names with a byte changed on the way back. Each test apart (a sweep's steps
// are tests one after the other): the script is told which test it is, from 0, and the counts
// of its reports start again with each.
class ScriptedPeer : public QObject {
public:
    explicit ScriptedPeer(Pty &pty)
        : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }
    std::function<bool(int test, quint32 sequence)> drop;
    std::function<bool(int test, quint32 sequence)> damage;
    std::function<int(int test)> delayMs = [](int) { return 30; };

private:
    void take() {
        char buffer[4096];
        const ssize_t got = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (got <= 0)
            return;
        m_in.append(buffer, got);
        // The module's queries as a test starts are no test packets: passed over.
        const qsizetype marker = m_in.indexOf(char(testpacket::kMarker0));
        m_in.remove(0, marker < 0 ? m_in.size() : marker);
        while (const std::optional<testpacket::Header> header = testpacket::readHeader(m_in)) {
            if (m_in.size() < header->length)
                return;
            QByteArray packet = m_in.left(header->length);
            m_in.remove(0, header->length);
            if (header->testId != m_testId) {
                m_testId = header->testId;
                ++m_test;
                m_received = 0;
                m_greatest = 0;
            }
            if (drop(m_test, header->sequence))
                continue;
            ++m_received;
            m_greatest = std::max(m_greatest, header->sequence);
            if (damage(m_test, header->sequence))
                packet[20] = char(packet[20] ^ 0x01);
            const QByteArray report = linkreport::make({header->testId, m_received, m_greatest});
            QTimer::singleShot(delayMs(m_test), this,
                               [this, packet, report] { m_pty.write(packet + report); });
        }
    }

    Pty &m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_in;
    std::optional<quint16> m_testId;
    int m_test = -1;
    quint32 m_received = 0;
    quint32 m_greatest = 0;
};

// The serial control on a kernel pseudo-terminal at 115 200 baud, its far end the script.
struct PtyPort {
    Pty pty;
    PortRegistry registry;
    MSComm comm{registry};

    bool open() {
        if (!pty.isValid())
            return false;
        registry.map(2, pty.slavePath());
        comm.setSettings(QStringLiteral("115200,n,8,1"));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputMode(MSComm::comInputModeBinary);
        QObject::connect(&comm, &MSComm::OnComm, &comm, [this] { (void)comm.InputBytes(); });
        comm.setPortOpen(true);
        return comm.PortOpen();
    }
    ~PtyPort() {
        if (comm.PortOpen())
            comm.setPortOpen(false);
    }
};

// What the script of one sweep step does: the numbers it drops and damages, the delay, and
// the figures that follow from them.
struct StepScript {
    SweepStep step;
    QList<quint32> dropped;
    QList<quint32> damaged; // each between two whole packets, so that 误码 tells which it was
    int delayMs = 0;
    quint64 runs = 0;
    quint64 longest = 0;
};

} // namespace

Q_DECLARE_METATYPE(StepScript)

// The link test through a real pseudo-terminal against a scripted 回送 peer that drops some
// packets on the way out and damages some echoes on the way back: each direction's figures,
// the runs and the 误码 come out exact.
class TestScriptedFarEnd : public QObject {
    Q_OBJECT

private slots:
    void eachWayExactly() {
        PtyPort port;
        QVERIFY(port.open());
        LinkPort link(port.comm, port.registry);
        ScriptedPeer peer(port.pty);
        peer.drop = [](int, quint32 s) { return s % 10 == 3 || s == 44; };
        peer.damage = [](int, quint32 s) { return s % 10 == 6; };
        LinkSettings settings{32, 20, 50, LinkMode::Send};
        settings.lostAfterMs = 2000; // long enough for an echo under valgrind
        QSignalSpy finished(&link.run(), &LinkRun::finished);
        QCOMPARE(link.start(settings), std::nullopt);
        QVERIFY(finished.wait(30000));
        const LinkFigures f = link.run().figures();
        QCOMPARE(f.sent, 50u);
        QCOMPARE(f.lost, 6u); // 3, 13, 23, 33, 43, 44
        QCOMPARE(f.crcErrors, 5u);
        QCOMPARE(f.received, 39u);
        QCOMPARE(f.lossRuns.count(), 5u);
        QCOMPARE(f.lossRuns.longest(), 2u);
        QVERIFY(f.outbound && f.inbound);
        QCOMPARE(f.outbound->counted, 50u);
        QCOMPARE(f.outbound->arrived, 44u);
        QCOMPARE(f.inbound->counted, 44u);
        QCOMPARE(f.inbound->arrived, 39u);
        QCOMPARE(f.outbound->interval, lossInterval(6, 50));
        // A far end that is no module answers none of its queries.
        QCOMPARE(link.moduleAnswers(),
                 (QStringList{"频率,未知", "身份地址,未知", "目的地址,未知", "软件版本,未知"}));
    }

    // A sweep of three steps against a far end whose script drops, damages and delays
    // differently at each: every step's counts, runs and directions are what the script did,
    // its round trips no shorter than its delay, and the export's sweep lines read back as the
    // steps' figures.
    void sweepStepByStep() {
        const QList<StepScript> script{
            {{64, 40}, {}, {}, 10, 0, 0},
            {{128, 20}, {5, 6, 7, 20}, {12}, 40, 2, 3},
            {{256, 10}, {1, 5, 9, 13, 17, 21, 25}, {3, 19}, 150, 7, 1},
        };
        constexpr quint32 kPackets = 30;
        PtyPort port;
        QVERIFY(port.open());
        LinkPort link(port.comm, port.registry);
        ScriptedPeer peer(port.pty);
        peer.drop = [&](int test, quint32 s) { return script[test].dropped.contains(s); };
        peer.damage = [&](int test, quint32 s) { return script[test].damaged.contains(s); };
        peer.delayMs = [&](int test) { return script[test].delayMs; };
        LoadSweep sweep(link);
        QList<SweepStep> steps;
        for (const StepScript &s : script)
            steps << s.step;
        QSignalSpy finished(&sweep, &LoadSweep::finished);
        QCOMPARE(sweep.start(steps, kPackets), std::nullopt);
        QVERIFY(finished.wait(120000));
        QCOMPARE(sweep.results().size(), size_t(script.size()));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("sweep.csv"));
        QCOMPARE(link.run().exportTo(path, sweepcsv::lines(sweep.results(), sweep.saturation())),
                 std::nullopt);
        const LinkCsv csv = LinkCsv::read(path);
        QCOMPARE(csv.sweep.size(), script.size() + 1);
        QCOMPARE(csv.sweep[0], sweepcsv::columns());

        for (qsizetype i = 0; i < script.size(); ++i) {
            const StepScript &s = script[i];
            const SweepResult &r = sweep.results()[size_t(i)];
            const LinkFigures &f = r.figures;
            const auto lost = quint64(s.dropped.size());
            const auto damaged = quint64(s.damaged.size());
            QCOMPARE(r.step, s.step);
            QCOMPARE(f.sent, kPackets);
            QCOMPARE(f.lost, lost);
            QCOMPARE(f.crcErrors, damaged);
            QCOMPARE(f.received, kPackets - lost - damaged);
            QCOMPARE(f.inFlight, 0u);
            QCOMPARE(f.lossRuns.count(), s.runs);
            QCOMPARE(f.lossRuns.longest(), s.longest);
            QCOMPARE(f.lossInterval, lossInterval(lost, kPackets));
            QVERIFY(f.outbound && f.inbound);
            QCOMPARE(f.outbound->arrived, kPackets - lost);
            QCOMPARE(f.inbound->counted, kPackets - lost);
            QCOMPARE(f.inbound->arrived, kPackets - lost - damaged);
            QVERIFY(f.roundTripMedian && f.roundTrip95);
            QVERIFY2(*f.roundTripMedian >= s.delayMs,
                     qPrintable(QString::number(*f.roundTripMedian)));
            QVERIFY(*f.roundTrip95 >= *f.roundTripMedian);

            // The export's line, field by field.
            const QStringList fields = csv.sweep[i + 1].split(u',');
            const LossInterval interval = *lossInterval(lost, kPackets);
            const QStringList expected{
                QString::number(s.step.packetBytes),
                QString::number(s.step.intervalMs),
                QString::number(double(s.step.packetBytes) * 1000 / s.step.intervalMs, 'f', 0),
                QString::number(kPackets),
                QString::number(kPackets - lost - damaged),
                QString::number(f.bytesPerSecond, 'f', 0),
                QString::number(100.0 * double(lost) / kPackets, 'f', 1),
                QString::number(interval.lowPercent, 'f', 1),
                QString::number(interval.highPercent, 'f', 1),
                QString::number(*f.roundTripMedian),
                QString::number(*f.roundTrip95),
                sweep.saturation() == int(i) ? QStringLiteral("饱和") : QString()};
            QCOMPARE(fields, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestScriptedFarEnd)
#include "tst_scriptedfarend_pty.moc"
