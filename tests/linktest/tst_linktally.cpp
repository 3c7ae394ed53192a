#include "linktest/fixedring.h"
#include "linktest/linktally.h"
#include "linktest/roundtrips.h"

#include <QtTest>

namespace {

testpacket::Header echo(quint32 sequence, qint64 sentMs, quint16 id = 7) {
    return {id, sequence, quint32(sentMs), 32};
}

} // namespace

class TestLinkTally : public QObject {
    Q_OBJECT

private slots:
    // The sender: echoes in order, one late, one twice, one never; a foreign test's packet.
    void sender() {
        QList<PacketFate> fates;
        LinkTally tally(LinkTally::Side::Sender, 0, [&](const PacketFate &fate) { fates << fate; });
        tally.setTestId(7);
        for (quint32 s = 0; s < 5; ++s)
            tally.sent(s, qint64{100} * s, 32);
        tally.arrived(echo(0, 0), 40);
        tally.arrived(echo(2, 200), 250);
        tally.arrived(echo(1, 100), 260);     // after 2: out of order
        tally.arrived(echo(2, 200), 270);     // again
        tally.arrived(echo(3, 300, 99), 330); // another test's
        tally.arrived(echo(3, 300), 380);
        QVERIFY(tally.waiting());
        tally.expire(400 + LinkTally::kLostAfterMs);
        QVERIFY(!tally.waiting());
        const LinkFigures f = tally.figures(1000);
        QCOMPARE(f.sent, 5u);
        QCOMPARE(f.received, 4u);
        QCOMPARE(f.lost, 1u);
        QCOMPARE(f.duplicates, 1u);
        QCOMPARE(f.outOfOrder, 1u);
        QCOMPARE(f.lossPercent, 20.0);
        QCOMPARE(f.roundTripLeast, std::optional<qint64>(40));
        QCOMPARE(f.roundTripMost, std::optional<qint64>(160));
        QCOMPARE(f.roundTripMean, std::optional<double>((40 + 50 + 160 + 80) / 4.0));
        QCOMPARE(f.bytesPerSecond, 4 * 32.0);
        // One line a packet, in order, once the test ends.
        QVERIFY(fates.isEmpty());
        tally.end(1000);
        QList<PacketFate::Status> statuses;
        for (const PacketFate &fate : fates)
            statuses << fate.status;
        QCOMPARE(statuses, (QList<PacketFate::Status>{PacketFate::Arrived, PacketFate::OutOfOrder,
                                                      PacketFate::Duplicate, PacketFate::Arrived,
                                                      PacketFate::Lost}));
        QCOMPARE(fates.last().sequence, std::optional<quint32>(4));
        QCOMPARE(fates.last().arrivedMs, std::nullopt);
        QCOMPARE(fates[2].roundTripMs, std::optional<qint64>(50));
    }

    // Waiting packets are given up only once they are old; a test that ends before leaves
    // them in flight, not lost.
    void senderGivesUp() {
        LinkTally tally(LinkTally::Side::Sender, 0, {});
        tally.sent(0, 0, 16);
        tally.sent(1, 10, 16);
        tally.expire(LinkTally::kLostAfterMs - 1);
        QCOMPARE(tally.figures(0).lost, 0u);
        QCOMPARE(tally.figures(0).inFlight, 2u);
        tally.expire(LinkTally::kLostAfterMs);
        QCOMPARE(tally.figures(0).lost, 1u);
        tally.end(LinkTally::kLostAfterMs);
        QCOMPARE(tally.figures(0).lost, 1u);
        QCOMPARE(tally.figures(0).inFlight, 1u);
        QCOMPARE(tally.figures(0).lossPercent, 100.0);
    }

    // The receiver: the numbers from the least to the greatest are expected.
    void receiver() {
        LinkTally tally(LinkTally::Side::Receiver, 0, {});
        for (quint32 s : {10u, 11u, 13u, 12u, 13u, 16u, 17u})
            tally.arrived(echo(s, 0), 100);
        tally.arrived(echo(14, 0, 8), 100); // another test: not counted
        const LinkFigures f = tally.figures(1000);
        QCOMPARE(f.received, 6u);
        QCOMPARE(f.duplicates, 1u);
        QCOMPARE(f.outOfOrder, 1u);
        QCOMPARE(f.lost, 2u); // 14 and 15 of 10 to 17
        QCOMPARE(f.lossPercent, 25.0);
        QCOMPARE(f.roundTripMean, std::nullopt);
    }

    // The receiver's lines: one a number from the least to the greatest, in order, a damaged
    // packet between two whole ones 误码 where the numbers between tell it, a missing one lost.
    void receiverLines() {
        QList<PacketFate> fates;
        LinkTally tally(LinkTally::Side::Receiver, 0,
                        [&](const PacketFate &fate) { fates << fate; });
        tally.arrived(echo(10, 0), 100);
        tally.arrived(echo(11, 0), 110);
        tally.crcFailed(120); // 12, by its neighbours
        tally.arrived(echo(13, 0), 130);
        tally.arrived(echo(15, 0), 150); // 14 missing
        const LinkFigures f = tally.figures(200);
        QCOMPARE(f.received, 4u);
        QCOMPARE(f.crcErrors, 1u);
        QCOMPARE(f.lost, 1u);
        QCOMPARE(f.lossPercent, 100.0 / 6);
        tally.end(200);
        QList<quint32> sequences;
        QList<PacketFate::Status> statuses;
        for (const PacketFate &fate : fates) {
            sequences << fate.sequence.value_or(0);
            statuses << fate.status;
        }
        QCOMPARE(sequences, (QList<quint32>{10, 11, 12, 13, 14, 15}));
        QCOMPARE(statuses, (QList<PacketFate::Status>{PacketFate::Arrived, PacketFate::Arrived,
                                                      PacketFate::CrcError, PacketFate::Arrived,
                                                      PacketFate::Lost, PacketFate::Arrived}));
        QCOMPARE(fates[2].arrivedMs, std::optional<qint64>(120));
    }

    // More packets than the ring holds: the lines come in order as slots are needed again,
    // every one once, and an export in between sees the rest as they stand.
    void linesThroughTheRing() {
        QList<quint32> written;
        LinkTally tally(LinkTally::Side::Sender, 0,
                        [&](const PacketFate &fate) { written << fate.sequence.value_or(0); });
        constexpr quint32 kPackets = LinkTally::kWindow + 100;
        for (quint32 s = 0; s < kPackets; ++s) {
            tally.sent(s, s, 32);
            tally.arrived(echo(s, s), s + 1);
        }
        QCOMPARE(written.size(), qsizetype(100));
        QCOMPARE(written.last(), 99u);
        qsizetype held = 0;
        tally.heldFates([&](const PacketFate &fate) {
            QCOMPARE(fate.sequence, std::optional<quint32>(100 + quint32(held)));
            ++held;
        });
        QCOMPARE(held, qsizetype(LinkTally::kWindow));
        tally.end(kPackets);
        QCOMPARE(written.size(), qsizetype(kPackets));
        for (quint32 s = 0; s < kPackets; ++s)
            QCOMPARE(written[s], s);
    }

    void percentile_data() {
        QTest::addColumn<QList<int>>("trips");
        QTest::addColumn<qint64>("p95");
        QList<int> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << i;
        QTest::newRow("1 to 100") << hundred << qint64(95);
        QTest::newRow("one") << QList<int>{7} << qint64(7);
        QTest::newRow("19 fast, 1 slow") << (QList<int>(19, 10) << 900) << qint64(10);
        QTest::newRow("beyond a minute") << QList<int>{70'000, 80'000} << qint64(80'000);
    }
    void percentile() {
        QFETCH(QList<int>, trips);
        RoundTrips roundTrips;
        for (int t : trips)
            roundTrips.add(t);
        QTEST(*roundTrips.percentile95(), "p95");
    }

    // The ring keeps the last values and no more, however many come.
    void ringStaysBounded() {
        FixedRing<int, 100> ring;
        for (int i = 0; i < 100'000; ++i)
            ring.push(i);
        QCOMPARE(ring.size(), std::size_t(100));
        QCOMPARE(ring[0], 99'900);
        QCOMPARE(ring.back(), 99'999);
        QCOMPARE(sizeof(ring), sizeof(FixedRing<int, 100>));
    }

    // A day at 10 ms: 8.64 million packets, every tenth lost, through the sender's fixed
    // window. The counts come out exact.
    void dayAtTenMilliseconds() {
        LinkTally tally(LinkTally::Side::Sender, 0, {});
        constexpr quint32 kPackets = 24 * 3600 * 100;
        for (quint32 s = 0; s < kPackets; ++s) {
            const qint64 now = qint64(s) * 10;
            tally.sent(s, now, 1024);
            if (s % 10 != 0)
                tally.arrived({0, s, quint32(now), 1024}, now + 5);
        }
        tally.expire(qint64(kPackets) * 10 + LinkTally::kLostAfterMs);
        const LinkFigures f = tally.figures(qint64(kPackets) * 10);
        QCOMPARE(f.sent, quint64(kPackets));
        QCOMPARE(f.lost, quint64(kPackets / 10));
        QCOMPARE(f.received, quint64(kPackets - kPackets / 10));
        QCOMPARE(f.lossPercent, 10.0);
        QCOMPARE(f.roundTrip95, std::optional<qint64>(5));
    }
};

QTEST_GUILESS_MAIN(TestLinkTally)
#include "tst_linktally.moc"
