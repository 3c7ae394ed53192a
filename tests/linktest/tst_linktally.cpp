#include "linktest/fixedring.h"
#include "linktest/linktally.h"
#include "linktest/roundtrips.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The packet carries its sending time in 32 bits, so larger values are cut. The default id is the
// one sender() sets.
testpacket::Header echo(quint32 sequence, qint64 sentMs, quint16 id = 7) {
    return {id, sequence, quint32(sentMs), 32};
}

// A sender's test of `count` packets 10 ms apart, each echoed 5 ms later unless `lost` says not,
// every one decided.
LinkTally senderOf(quint32 count, const std::function<bool(quint32)> &lost) {
    LinkTally tally(LinkTally::Side::Sender, 0, {});
    for (quint32 s = 0; s < count; ++s) {
        tally.sent(s, qint64(s) * 10, 32);
        if (!lost(s))
            tally.arrived(echo(s, qint64(s) * 10, 0), qint64(s) * 10 + 5);
    }
    tally.expire(qint64(count) * 10 + LinkTally::kLostAfterMs);
    return tally;
}

using Histogram = std::array<quint64, LossRuns::kBins>;

} // namespace

Q_DECLARE_METATYPE(DirectionFigures)
Q_DECLARE_METATYPE(Histogram)

namespace {} // namespace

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
        // No test id is set here, yet the later packet with id 8 is left out after those with id
        // 7.
        LinkTally tally(LinkTally::Side::Receiver, 0, {});
        for (quint32 s : {10u, 11u, 13u, 12u, 13u, 16u, 17u})
            tally.arrived(echo(s, 0), 100);
        tally.arrived(echo(14, 0, 8), 100); // another test: not counted
        const LinkFigures f = tally.figures(1000);
        // Seven arrivals less the repeated 13. The range 10 to 17 expects 8, so 2 missing make 25
        // percent.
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
        QTest::addColumn<qint64>("median");
        QList<int> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << i;
        QTest::newRow("1 to 100") << hundred << qint64(95) << qint64(50);
        QTest::newRow("one") << QList<int>{7} << qint64(7) << qint64(7);
        QTest::newRow("19 fast, 1 slow") << (QList<int>(19, 10) << 900) << qint64(10) << qint64(10);
        QTest::newRow("3 slow of 5")
            << QList<int>{900, 10, 800, 20, 700} << qint64(900) << qint64(700);
        QTest::newRow("beyond a minute")
            << QList<int>{70'000, 80'000} << qint64(80'000) << qint64(80'000);
    }
    void percentile() {
        QFETCH(QList<int>, trips);
        RoundTrips roundTrips;
        for (int t : trips)
            roundTrips.add(t);
        QTEST(*roundTrips.percentile95(), "p95");
        QTEST(*roundTrips.median(), "median");
    }

    // Losses at known numbers make known runs: the longest, how many, their lengths' bins; the
    // same while the lines are held as once they are written.
    void lossRuns_data() {
        QTest::addColumn<QList<quint32>>("lost");
        QTest::addColumn<quint64>("longest");
        QTest::addColumn<quint64>("runs");
        QTest::addColumn<Histogram>("bins");
        QTest::newRow("none") << QList<quint32>{} << quint64(0) << quint64(0) << Histogram{};
        QTest::newRow("singles") << QList<quint32>{3, 5, 7} << quint64(1) << quint64(3)
                                 << Histogram{3, 0, 0, 0, 0};
        QList<quint32> oneOfEach{10, 20, 21, 30, 31, 32, 40, 41, 42, 43, 44, 50};
        for (quint32 s = 60; s < 72; ++s)
            oneOfEach << s;
        QTest::newRow("1, 2, 3, 5, 1, 12")
            << oneOfEach << quint64(12) << quint64(6) << Histogram{2, 1, 1, 1, 1};
        QTest::newRow("4 and 8, the bins' edges")
            << QList<quint32>{0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17} << quint64(8)
            << quint64(2) << Histogram{0, 0, 1, 1, 0};
        QTest::newRow("a run at the end")
            << QList<quint32>{97, 98, 99} << quint64(3) << quint64(1) << Histogram{0, 0, 1, 0, 0};
    }
    void lossRuns() {
        QFETCH(QList<quint32>, lost);
        LinkTally tally = senderOf(100, [&](quint32 s) { return lost.contains(s); });
        for (const bool ended : {false, true}) {
            if (ended)
                tally.end(2'000'000);
            const LinkFigures f = tally.figures(2'000'000);
            QCOMPARE(f.lost, quint64(lost.size()));
            QTEST(f.lossRuns.longest(), "longest");
            QTEST(f.lossRuns.count(), "runs");
            QTEST(f.lossRuns.histogram(), "bins");
        }
    }

    // Wilson's interval: the figures worked by hand, and none before a packet is counted.
    void interval_data() {
        QTest::addColumn<quint64>("lost");
        QTest::addColumn<quint64>("counted");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("20 of 100") << quint64(20) << quint64(100) << 13.3 << 28.9;
        QTest::newRow("45 of 200") << quint64(45) << quint64(200) << 17.3 << 28.8;
        QTest::newRow("0 of 50") << quint64(0) << quint64(50) << 0.0 << 7.1;
        QTest::newRow("50 of 50") << quint64(50) << quint64(50) << 92.9 << 100.0;
        QTest::newRow("1 of 1") << quint64(1) << quint64(1) << 20.7 << 100.0;
    }
    void interval() {
        QFETCH(quint64, lost);
        QFETCH(quint64, counted);
        QFETCH(double, low);
        QFETCH(double, high);
        const std::optional<LossInterval> interval = lossInterval(lost, counted);
        QVERIFY(interval);
        QCOMPARE(std::round(interval->lowPercent * 10) / 10, low);
        QCOMPARE(std::round(interval->highPercent * 10) / 10, high);
        QCOMPARE(lossInterval(0, 0), std::nullopt);
    }

    // On repeated seeded runs of 200 packets, each lost with a known chance, the interval the
    // figures give holds that chance about 95 times in 100.
    void intervalCoverage_data() {
        QTest::addColumn<double>("chance");
        QTest::newRow("2 %") << 0.02;
        QTest::newRow("20 %") << 0.2;
        QTest::newRow("50 %") << 0.5;
    }
    void intervalCoverage() {
        QFETCH(double, chance);
        QRandomGenerator random(20270105);
        constexpr int kRuns = 300;
        int held = 0;
        for (int run = 0; run < kRuns; ++run) {
            const LinkTally tally =
                senderOf(200, [&](quint32) { return random.generateDouble() < chance; });
            const std::optional<LossInterval> interval = tally.figures(10'000).lossInterval;
            QVERIFY(interval);
            if (interval->lowPercent <= 100 * chance && 100 * chance <= interval->highPercent)
                ++held;
        }
        QVERIFY2(held >= kRuns * 92 / 100 && held <= kRuns * 98 / 100,
                 qPrintable(QString::number(held)));
    }

    // Each direction apart, from the peer's report: packets up to the greatest number it saw
    // reached it as many as it says; after that, an echo tells that its packet reached it, a
    // give-up that it did not (yet); what reached it and did not come back was lost on the way
    // back, what is still waited for is not counted.
    void directions_data() {
        QTest::addColumn<QList<quint32>>("lostOut");
        QTest::addColumn<QList<quint32>>("lostBack");
        QTest::addColumn<quint32>("reportedUpTo");
        QTest::addColumn<quint32>("waitingFrom"); // sent, not yet decided
        QTest::addColumn<DirectionFigures>("outbound");
        QTest::addColumn<DirectionFigures>("inbound");
        const auto way = [](quint64 counted, quint64 arrived) {
            return DirectionFigures{counted, arrived,
                                    100.0 * double(counted - arrived) / double(counted),
                                    lossInterval(counted - arrived, counted)};
        };
        QTest::newRow("out 2, back 1, all reported") << QList<quint32>{2, 5} << QList<quint32>{7}
                                                     << 19u << 20u << way(20, 18) << way(18, 17);
        QTest::newRow("reported up to 9: 14 lost out so far")
            << QList<quint32>{2, 5} << QList<quint32>{7, 14} << 9u << 20u << way(20, 17)
            << way(17, 16);
        QTest::newRow("reported up to 9, 15 on waited for")
            << QList<quint32>{2, 5} << QList<quint32>{7, 12} << 9u << 15u << way(15, 12)
            << way(12, 11);
        QTest::newRow("nothing lost")
            << QList<quint32>{} << QList<quint32>{} << 19u << 20u << way(20, 20) << way(20, 20);
    }
    void directions() {
        QFETCH(QList<quint32>, lostOut);
        QFETCH(QList<quint32>, lostBack);
        QFETCH(quint32, reportedUpTo);
        QFETCH(quint32, waitingFrom);
        LinkTally tally(LinkTally::Side::Sender, 0, {});
        tally.setTestId(7);
        const qint64 end = qint64{20} * 10 + LinkTally::kLostAfterMs;
        quint32 reached = 0;
        for (quint32 s = 0; s < 20; ++s) {
            // The waited-for ones go last, so that the give-up leaves them waiting.
            tally.sent(s, s < waitingFrom ? qint64(s) * 10 : end, 32);
            if (!lostOut.contains(s) && s <= reportedUpTo)
                ++reached;
            if (!lostOut.contains(s) && !lostBack.contains(s) && s < waitingFrom)
                tally.arrived(echo(s, qint64(s) * 10), qint64(s) * 10 + 5);
        }
        QCOMPARE(tally.figures(end).outbound, std::nullopt); // no report: a peer of older kind
        tally.reported({7, reached, reportedUpTo}, end);
        tally.reported({9, 0, 19}, end); // another test's
        tally.expire(end);
        // The same while the lines are held as once the test has ended and written them.
        for (const bool ended : {false, true}) {
            if (ended)
                tally.end(end);
            const LinkFigures f = tally.figures(end);
            QCOMPARE(f.inFlight, quint64(20 - waitingFrom));
            QTEST(*f.outbound, "outbound");
            QTEST(*f.inbound, "inbound");
        }
    }

    // The ring keeps the last values and no more, however many come.
    void ringStaysBounded() {
        FixedRing<int, 100> ring;
        for (int i = 0; i < 100'000; ++i)
            ring.push(i);
        QCOMPARE(ring.size(), std::size_t(100));
        // Index 0 is the oldest value kept: of 0 to 99999 the last hundred begin at 99900.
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
        QCOMPARE(f.lossRuns.count(), quint64(kPackets / 10));
        QCOMPARE(f.lossRuns.longest(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestLinkTally)
#include "tst_linktally.moc"
