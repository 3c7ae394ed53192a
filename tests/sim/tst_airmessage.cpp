/*
 * Encodes bursts into the bytes a broker carries and decodes them again: intact messages must come
 * back equal in every field that operator== compares, and damaged or foreign bytes must give an
 * empty optional rather than a message.
 */
#include "sim/airmessage.h"

#include <QtTest>

// Lets QTest hold an AirMessage in a data column and QFETCH take it out again by type.
Q_DECLARE_METATYPE(AirMessage)

namespace {

AirMessage burst(uint16_t from, uint16_t to, const QByteArray &payload) {
    AirMessage message;
    message.identity = from;
    message.destination = to;
    message.frequency = QByteArray::fromHex("433025");
    message.baud = 115200;
    message.sentUs = 1'234'567'890'123LL;
    message.delayMs = 250;
    message.payload = payload;
    return message;
}

} // namespace

// A burst as a broker carries it: one message a burst.
class TestAirMessage : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<AirMessage>("message");
        QByteArray every;
        for (int value = 0; value < 256; ++value)
            every += char(value);
        QTest::newRow("burst of every byte") << burst(0x1234, 0xFFFF, every);
        QTest::newRow("empty burst") << burst(0x1234, 0x5678, QByteArray());
        QTest::newRow("large burst") << burst(1, 2, QByteArray(200'000, '\xd7'));
        AirMessage slow = burst(0, 0, "x");
        // The lowest baud that must decode; notBursts has 0 refused, so the two tests together fix
        // the limit between 0 and 1.
        slow.baud = 1;
        // A negative time must keep its sign through the encoding.
        slow.sentUs = -5;
        slow.delayMs = 60'000;
        QTest::newRow("extremes") << slow;
    }

    void roundTrip() {
        QFETCH(AirMessage, message);
        const std::optional<AirMessage> back = decodeAirMessage(encodeAirMessage(message));
        // QVERIFY leaves the test on failure, so the dereference below never touches an empty
        // optional.
        QVERIFY(back.has_value());
        QVERIFY(*back == message);
    }

    void notBursts_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The rows below each spoil one thing in this burst, which is otherwise valid, so a
        // refusal points to that one check.
        const QByteArray good = encodeAirMessage(burst(1, 2, "ab"));
        AirMessage noBaud = burst(1, 2, "ab");
        noBaud.baud = 0;
        AirMessage shortFrequency = burst(1, 2, "ab");
        shortFrequency.frequency = QByteArray(1, char(0x43));
        QTest::newRow("empty") << QByteArray();
        // Four bytes replace four: the length stays right and only the start differs.
        QTest::newRow("other magic") << QByteArray("XXXX") + good.mid(4);
        QTest::newRow("trailing bytes") << good + "zz";
        QTest::newRow("cut short") << good.left(good.size() - 1);
        QTest::newRow("no baud") << encodeAirMessage(noBaud);
        QTest::newRow("frequency not three bytes") << encodeAirMessage(shortFrequency);
        QTest::newRow("text") << QByteArray("hello from another program on the topic");
    }

    // Whatever else is published on a channel's topic is no burst.
    void notBursts() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decodeAirMessage(bytes).has_value());
    }
};

QTEST_GUILESS_MAIN(TestAirMessage)
#include "tst_airmessage.moc"
