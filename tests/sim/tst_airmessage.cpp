#include "sim/airmessage.h"

#include <QtTest>

Q_DECLARE_METATYPE(AirMessage)

namespace {

AirMessage burst(uint16_t from, uint16_t to, const QByteArray &payload) {
    AirMessage message;
    message.kind = AirMessage::Burst;
    message.identity = from;
    message.destination = to;
    message.frequency = QByteArray::fromHex("433025");
    message.payload = payload;
    return message;
}

AirMessage join(std::optional<uint16_t> identity, std::optional<uint16_t> destination) {
    AirMessage message;
    message.kind = AirMessage::Join;
    message.identity = identity;
    message.destination = destination;
    return message;
}

} // namespace

class TestAirMessage : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<AirMessage>("message");
        QTest::newRow("join asking nothing") << join(std::nullopt, std::nullopt);
        QTest::newRow("join asking an identity") << join(0x0000, std::nullopt);
        QTest::newRow("join asking a destination") << join(std::nullopt, 0xFFFF);
        AirMessage welcome = join(0x1234, 0x5678);
        welcome.kind = AirMessage::Welcome;
        QTest::newRow("welcome") << welcome;
        QByteArray every;
        for (int value = 0; value < 256; ++value)
            every += char(value);
        QTest::newRow("burst of every byte") << burst(0x1234, 0xFFFF, every);
        QTest::newRow("empty burst") << burst(0x1234, 0x5678, QByteArray());
        QTest::newRow("large burst") << burst(1, 2, QByteArray(200'000, '\xd7'));
    }

    // Whole, and fed in pieces of every size up to a few bytes, as a socket may hand them out.
    void roundTrip() {
        QFETCH(AirMessage, message);
        const QByteArray bytes = encodeAirMessage(message) + encodeAirMessage(burst(7, 8, "next"));
        for (int piece : {int(bytes.size()), 1, 2, 3, 5}) {
            AirMessageReader reader;
            QList<AirMessage> got;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                reader.feed(bytes.mid(at, piece));
                while (std::optional<AirMessage> next = reader.next())
                    got.append(*next);
            }
            QVERIFY(!reader.broken());
            QCOMPARE(got.size(), 2);
            QVERIFY(got[0] == message);
            QVERIFY(got[1] == burst(7, 8, "next"));
        }
    }

    void brokenStreams_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray body = encodeAirMessage(burst(1, 2, "ab")).mid(4);
        const auto framed = [](const QByteArray &inner) {
            QByteArray length(4, '\0');
            qToBigEndian<quint32>(quint32(inner.size()), length.data());
            return length + inner;
        };
        QTest::newRow("too long") << QByteArray::fromHex("00100001") + QByteArray(64, 'x');
        QTest::newRow("unknown kind") << framed(QByteArray(1, '\x09') + body.mid(1));
        QTest::newRow("kind zero") << framed(QByteArray(1, '\x00') + body.mid(1));
        QTest::newRow("trailing bytes") << framed(body + "zz");
        QTest::newRow("cut short") << framed(body.left(body.size() - 1));
        QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    }

    // A connection that sends something else is given up, and nothing is made of it.
    void brokenStreams() {
        QFETCH(QByteArray, bytes);
        AirMessageReader reader;
        reader.feed(bytes);
        QVERIFY(!reader.next().has_value());
        QVERIFY(reader.broken());
        reader.feed(encodeAirMessage(burst(1, 2, "after")));
        QVERIFY(!reader.next().has_value());
    }
};

QTEST_GUILESS_MAIN(TestAirMessage)
#include "tst_airmessage.moc"
