#include "sim/halfduplex.h"

#include <QtTest>

// The half-duplex receiver's air on a clock of the test's own (microseconds).
class TestHalfDuplex : public QObject {
    Q_OBJECT

private slots:
    // Bursts that only touch do not overlap; bursts of one sender never collide (they follow
    // each other on its air); a third overlapping two loses both with it.
    void collisions() {
        HalfDuplex air;
        QVERIFY(!air.hearing(0, 100, QStringLiteral("a"), 1, true).collided);
        QVERIFY(!air.hearing(100, 200, QStringLiteral("b"), 2, true).collided);
        QVERIFY(!air.hearing(150, 180, QStringLiteral("b"), 3, true).collided);
        const HalfDuplex::Hearing third = air.hearing(90, 160, QStringLiteral("c"), 4, true);
        QVERIFY(third.collided);
        QVERIFY(!third.deaf);
        QCOMPARE(third.alsoLost, (std::vector<quint64>{1, 2, 3}));
        // Those already lost are not lost again.
        const HalfDuplex::Hearing fourth = air.hearing(95, 96, QStringLiteral("d"), 5, true);
        QVERIFY(fourth.collided);
        QVERIFY(fourth.alsoLost.empty());
    }

    // A burst that takes the air while this module sends is not heard, whichever comes first;
    // one for another module takes the air all the same but is no loss of this one's.
    void deafWhileSending() {
        HalfDuplex air;
        QVERIFY(air.sending(0, 100).empty());
        QVERIFY(air.hearing(50, 150, QStringLiteral("a"), 1, true).deaf);
        QVERIFY(!air.hearing(100, 200, QStringLiteral("a"), 2, true).deaf);
        QVERIFY(!air.hearing(300, 400, QStringLiteral("b"), 3, false).deaf);
        QCOMPARE(air.sending(190, 350), std::vector<quint64>{2});
        QVERIFY(air.sending(400, 500).empty());
    }

    // What ended before a time is forgotten: a burst to come cannot overlap it.
    void forgets() {
        HalfDuplex air;
        air.sending(0, 100);
        air.hearing(0, 100, QStringLiteral("a"), 1, true);
        air.forget(101);
        const HalfDuplex::Hearing later = air.hearing(50, 150, QStringLiteral("b"), 2, true);
        QVERIFY(!later.deaf && !later.collided);
    }
};

QTEST_GUILESS_MAIN(TestHalfDuplex)
#include "tst_halfduplex.moc"
