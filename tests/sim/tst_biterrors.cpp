/*
 * Checks flipBits() by comparing each burst with its untouched original and the totals with
 * binomial expectations. The generators have fixed seeds, so a row passes or fails the same way on
 * every run.
 */
#include "sim/biterrors.h"

#include <QtTest>
#include <bit>
#include <cmath>

// Bit errors against the rate they are drawn at, seeded: the same seed flips the same bits.
class TestBitErrors : public QObject {
    Q_OBJECT

private slots:
    void rates_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("bytes");
        QTest::newRow("1e-4, 32 bytes") << 1e-4 << 32;
        QTest::newRow("1e-3, 32 bytes") << 1e-3 << 32;
        QTest::newRow("1e-3, 1024 bytes") << 1e-3 << 1024;
        QTest::newRow("0.1, 16 bytes") << 0.1 << 16;
        QTest::newRow("0.5, 64 bytes") << 0.5 << 64;
    }
    // Over 20 000 bursts of seed 1: the share of bits flipped and of bursts damaged each within
    // three standard deviations of the rate and of 1 − (1 − rate)^bits; every flip one bit.
    void rates() {
        QFETCH(double, rate);
        QFETCH(int, bytes);
        constexpr int kBursts = 20000;
        QRandomGenerator draw(1);
        // 0x55 alternates zeros and ones, so flips in both directions are counted.
        const QByteArray clean(bytes, '\x55');
        qint64 flipped = 0;
        int damaged = 0;
        for (int i = 0; i < kBursts; ++i) {
            // A fresh copy each time, so flips do not pile up from burst to burst.
            QByteArray burst = clean;
            const int flips = flipBits(burst, rate, draw);
            int differ = 0;
            for (int at = 0; at < bytes; ++at)
                differ += std::popcount(uint8_t(burst[at] ^ clean[at]));
            // A bit flipped twice would be counted twice but not differ, and fail here.
            QCOMPARE(differ, flips);
            flipped += flips;
            damaged += flips > 0;
        }
        const double bits = double(kBursts) * bytes * 8;
        // At 1e-4 and 32 bytes there are 5,120,000 bits: 512 flips expected, give or take about
        // 68.
        QVERIFY2(std::abs(flipped - bits * rate) <= 3 * std::sqrt(bits * rate * (1 - rate)),
                 qPrintable(QStringLiteral("%1 of %2 bits").arg(flipped).arg(bits)));
        const double per = 1 - std::pow(1 - rate, bytes * 8);
        // The extra 1 is for rates that damage practically every burst: at 0.5 and 64 bytes per
        // rounds to 1, which makes the deviation 0.
        QVERIFY2(std::abs(damaged - kBursts * per) <= 3 * std::sqrt(kBursts * per * (1 - per)) + 1,
                 qPrintable(
                     QStringLiteral("%1 of %2 bursts, PER %3").arg(damaged).arg(kBursts).arg(per)));
    }

    void edges() {
        QRandomGenerator draw(2);
        QByteArray bytes(8, '\0');
        QCOMPARE(flipBits(bytes, 0, draw), 0);
        QCOMPARE(bytes, QByteArray(8, '\0'));
        // Rate 1 must flip all 64 bits, turning every 00 into ff.
        QCOMPARE(flipBits(bytes, 1, draw), 64);
        QCOMPARE(bytes, QByteArray(8, '\xff'));
        QByteArray none;
        QCOMPARE(flipBits(none, 0.5, draw), 0);
        QByteArray one(4, 'a');
        QByteArray two(4, 'a');
        // Two generators, because a shared one would have moved on before the second call.
        QRandomGenerator first(9);
        QRandomGenerator second(9);
        flipBits(one, 0.2, first);
        flipBits(two, 0.2, second);
        QCOMPARE(one, two);
    }
};

QTEST_GUILESS_MAIN(TestBitErrors)
#include "tst_biterrors.moc"
