/*
 * Checks the list of texts made from a set of link figures in each mode. A filled sample and
 * variations of it go through the same comparison, which covers the rounding, the bins of the loss
 * runs and the dashes for values that are absent or don't belong to the mode.
 */
#include "linktest/figuretexts.h"

#include <QtTest>

namespace {

// A test of 200 packets, 45 lost in runs of 1, 2, 4 (×2), 6 and 28, with round trips and the
// peer's report.
LinkFigures sample() {
    // The figures agree with each other: 155 received and 45 lost make 200 sent, and 45 of 200 is
    // 22.5 %.
    LinkFigures f;
    f.sent = 200;
    f.received = 155;
    f.lost = 45;
    f.duplicates = 1;
    f.outOfOrder = 2;
    f.crcErrors = 3;
    f.late = 4;
    f.inFlight = 5;
    f.lossPercent = 22.5;
    f.lossInterval = lossInterval(45, 200);
    for (const int run : {1, 2, 4, 4, 6, 28}) {
        for (int i = 0; i < run; ++i)
            f.lossRuns.add(true);
        // A packet that arrived closes the run; without it the six runs would merge into one of
        // 45.
        f.lossRuns.add(false);
    }
    f.roundTripLeast = 12;
    f.roundTripMedian = 30;
    // Chosen to show rounding: 31.25 appears as 31.3, and the rate of 1234.4 below as 1234.
    f.roundTripMean = 31.25;
    f.roundTripMost = 90;
    f.roundTrip95 = 70;
    f.bytesPerSecond = 1234.4;
    // The 40 lost on the way out and the 5 lost on the way back add up to the 45 above. The way
    // back counts only the 160 that reached the peer.
    f.outbound = DirectionFigures{200, 160, 20.0, lossInterval(40, 200)};
    f.inbound = DirectionFigures{160, 155, 3.125, lossInterval(5, 160)};
    return f;
}

} // namespace

Q_DECLARE_METATYPE(LinkFigures)

class TestFigureTexts : public QObject {
    Q_OBJECT

private slots:
    // The window's texts in each mode: the round trips and the directions only where the mode
    // has them, "-" where nothing is known yet.
    void texts_data() {
        QTest::addColumn<LinkFigures>("figures");
        // The mode travels as an int and is cast back in texts().
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("texts");
        const QStringList counts{"已发 200", "已收 155", "丢失 45", "重复 1",
                                 "乱序 2",   "误码 3",   "迟到 4",  "在途 5"};
        const QString loss = QStringLiteral("丢包率 22.5 % (17.3–28.8 %)");
        // Both runs of 4 fall in the bin 3–4, the 6 in 5–8 and the 28 in the last.
        const QString runs = QStringLiteral("连续丢包 最长 28 次数 6（1:1 2:1 3–4:2 5–8:1 >8:1）");
        const QString rate = QStringLiteral("吞吐量 1234 字节/秒");
        QTest::newRow("发送") << sample() << int(LinkMode::Send)
                              << counts + QStringList{
                                              loss,
                                              "时延 最小/中位/平均/最大/95%：12/30/31.3/90/70 ms",
                                              rate,
                                              runs,
                                              "去程 到达 160/200 丢包率 20.0 % (15.0–26.1 %)",
                                              "回程 到达 155/160 丢包率 3.1 % (1.3–7.1 %)"};
        LinkFigures older = sample();
        older.outbound.reset();
        older.inbound.reset();
        QTest::newRow("发送, a peer without reports")
            << older << int(LinkMode::Send)
            << counts + QStringList{loss,     "时延 最小/中位/平均/最大/95%：12/30/31.3/90/70 ms",
                                    rate,     runs,
                                    "去程 -", "回程 -"};
        // These figures still hold round trips, so the dash after 时延 comes from the mode and not
        // from missing values.
        QTest::newRow("回送") << older << int(LinkMode::Echo)
                              << counts +
                                     QStringList{loss, "时延 -", rate, runs, "去程 -", "回程 -"};
        QTest::newRow("接收") << older << int(LinkMode::Receive)
                              << counts +
                                     QStringList{loss, "时延 -", rate, runs, "去程 -", "回程 -"};
        // In the sending mode the round-trip line keeps its form, with a dash for each of the five
        // values.
        QTest::newRow("发送, nothing yet")
            << LinkFigures{} << int(LinkMode::Send)
            << QStringList{"已发 0",           "已收 0",
                           "丢失 0",           "重复 0",
                           "乱序 0",           "误码 0",
                           "迟到 0",           "在途 0",
                           "丢包率 0.0 %",     "时延 最小/中位/平均/最大/95%：-/-/-/-/- ms",
                           "吞吐量 0 字节/秒", "连续丢包 最长 0 次数 0（1:0 2:0 3–4:0 5–8:0 >8:0）",
                           "去程 -",           "回程 -"};
    }
    void texts() {
        QFETCH(LinkFigures, figures);
        QFETCH(int, mode);
        QFETCH(QStringList, texts);
        const QStringList shown = figuretexts::of(figures, LinkMode(mode));
        // Eight counts and six further lines make the 14 texts each row expects.
        QCOMPARE(shown.size(), figuretexts::kCount);
        QCOMPARE(shown, texts);
    }
};

QTEST_GUILESS_MAIN(TestFigureTexts)
#include "tst_figuretexts.moc"
