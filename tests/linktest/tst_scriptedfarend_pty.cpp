#include "linktest/linkport.h"
#include "linktest/linkreport.h"
#include "linktest/testpacket.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/pty.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

namespace {

// A 回送 peer of this tool behind a kernel pseudo-terminal, as a script: packets whose number
// `drop` names never reach it; the others it counts, reports and sends back after `delayMs`,
// those `damage` names with a byte changed on the way back.
class ScriptedPeer : public QObject {
public:
    explicit ScriptedPeer(Pty &pty)
        : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }
    std::function<bool(quint32)> drop;
    std::function<bool(quint32)> damage;
    int delayMs = 30;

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
            if (drop(header->sequence))
                continue;
            ++m_received;
            m_greatest = std::max(m_greatest, header->sequence);
            if (damage(header->sequence))
                packet[20] = char(packet[20] ^ 0x01);
            const QByteArray report = linkreport::make({header->testId, m_received, m_greatest});
            QTimer::singleShot(delayMs, this,
                               [this, packet, report] { m_pty.write(packet + report); });
        }
    }

    Pty &m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_in;
    quint32 m_received = 0;
    quint32 m_greatest = 0;
};

} // namespace

// The link test through a real pseudo-terminal against a scripted 回送 peer that drops some
// packets on the way out and damages some echoes on the way back: each direction's figures,
// the runs and the 误码 come out exact.
class TestScriptedFarEnd : public QObject {
    Q_OBJECT

private slots:
    void eachWayExactly() {
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry registry;
        registry.map(2, pty.slavePath());
        MSComm comm(registry);
        comm.setSettings(QStringLiteral("115200,n,8,1"));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputMode(MSComm::comInputModeBinary);
        QObject::connect(&comm, &MSComm::OnComm, &comm, [&comm] { (void)comm.InputBytes(); });
        comm.setPortOpen(true);
        QVERIFY(comm.PortOpen());
        LinkPort link(comm, registry);
        ScriptedPeer peer(pty);
        peer.drop = [](quint32 s) { return s % 10 == 3 || s == 44; };
        peer.damage = [](quint32 s) { return s % 10 == 6; };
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
        comm.setPortOpen(false);
    }
};

QTEST_GUILESS_MAIN(TestScriptedFarEnd)
#include "tst_scriptedfarend_pty.moc"
