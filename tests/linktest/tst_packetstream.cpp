#include "linktest/linkreport.h"
#include "linktest/packetstream.h"
#include "linktest/testpacket.h"

#include <QtTest>

namespace {

QByteArray packet(quint32 sequence, int length = 32, quint16 id = 0x1234) {
    return testpacket::make({id, sequence, 1000 + sequence, quint16(length)});
}

struct Seen {
    QList<quint32> packets;
    int crcErrors = 0;
    QList<linkreport::Report> reports;
};

Seen feedAll(PacketStream &stream, const QList<QByteArray> &reads) {
    Seen seen;
    std::vector<PacketStream::Found> found;
    for (const QByteArray &read : reads)
        stream.feed(read, found);
    for (const PacketStream::Found &f : found) {
        if (f.kind == PacketStream::Found::CrcError)
            ++seen.crcErrors;
        else if (f.kind == PacketStream::Found::Report)
            seen.reports << f.report;
        else
            seen.packets << f.header.sequence;
    }
    return seen;
}

} // namespace

class TestPacketStream : public QObject {
    Q_OBJECT

private slots:
    // The fields come back as they were put in, at either end of the lengths.
    void packetFields_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("16, the least") << 16;
        QTest::newRow("32") << 32;
        QTest::newRow("1024, the most") << 1024;
    }
    void packetFields() {
        QFETCH(int, length);
        const testpacket::Header header{0xBEEF, 0x01020304, 0xA0B0C0D0, quint16(length)};
        const QByteArray bytes = testpacket::make(header);
        QCOMPARE(bytes.size(), length);
        QCOMPARE(bytes.left(2), QByteArray::fromHex("a55a"));
        QCOMPARE(bytes.mid(2, 12),
                 QByteArray::fromHex("beef01020304a0b0c0d0") +
                     QByteArray::fromHex(QByteArray::number(length, 16).rightJustified(4, '0')));
        QCOMPARE(testpacket::readHeader(bytes), std::optional(header));
        QVERIFY(testpacket::crcHolds(bytes));
    }

    // CRC-16/X.25 of "123456789" is 0x906E: the check value of the algorithm.
    void crcCheckValue() { QCOMPARE(testpacket::crc("123456789"), quint16(0x906E)); }

    // Any one byte changed, anywhere, is caught: by the CRC, or (in the marker or length) by
    // no longer reading as a packet of that length.
    void everyChangedByteCaught() {
        const QByteArray good = packet(7, 64);
        for (int at = 0; at < good.size(); ++at) {
            QByteArray bad = good;
            bad[at] = char(bad[at] ^ 0x10);
            PacketStream stream;
            const Seen seen = feedAll(stream, {bad});
            QVERIFY2(seen.packets.isEmpty(), qPrintable(QString::number(at)));
        }
    }

    // Two packets cut at every offset into two reads, and one byte a read: both come out whole.
    void cutAtEveryOffset() {
        const QByteArray two = packet(1, 40) + packet(2, 40);
        for (int cut = 0; cut <= two.size(); ++cut) {
            PacketStream stream;
            const Seen seen = feedAll(stream, {two.left(cut), two.mid(cut)});
            QCOMPARE(seen.packets, (QList<quint32>{1, 2}));
            QCOMPARE(seen.crcErrors, 0);
            QCOMPARE(stream.held(), 0);
        }
        PacketStream bytewise;
        QList<QByteArray> bytes;
        for (char byte : two)
            bytes << QByteArray(1, byte);
        QCOMPARE(feedAll(bytewise, bytes).packets, (QList<quint32>{1, 2}));
    }

    void joinedAndAmongOtherBytes_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<quint32>>("packets");
        QTest::addColumn<int>("crcErrors");
        QTest::newRow("two in one read")
            << QList<QByteArray>{packet(1) + packet(2)} << QList<quint32>{1, 2} << 0;
        QTest::newRow("text between and around")
            << QList<QByteArray>{"hello " + packet(1) + "\r\nfrom B 乙B " + packet(2) + "end"}
            << QList<quint32>{1, 2} << 0;
        QTest::newRow("marker bytes in the garbage")
            << QList<QByteArray>{QByteArray::fromHex("a5a55a00a55a") + packet(3)}
            << QList<quint32>{3} << 0;
        // A false start with a length that reads right swallows the packet behind it until
        // its CRC fails; the search goes on after the false marker and finds the packet.
        QTest::newRow("false start with a length")
            << QList<QByteArray>{QByteArray::fromHex("a55a00000000000100000000002000") + packet(4) +
                                 packet(5)}
            << QList<quint32>{4, 5} << 1;
        QTest::newRow("a cut-short packet, then a whole one")
            << QList<QByteArray>{packet(6).left(20), packet(7)} << QList<quint32>{7} << 1;
        QTest::newRow("length out of range")
            << QList<QByteArray>{QByteArray::fromHex("a55a123400000001000000000401") + packet(8)}
            << QList<quint32>{8} << 0;
    }
    void joinedAndAmongOtherBytes() {
        QFETCH(QList<QByteArray>, reads);
        PacketStream stream;
        const Seen seen = feedAll(stream, reads);
        QTEST(seen.packets, "packets");
        QTEST(seen.crcErrors, "crcErrors");
    }

    // A corrupted packet counts once as a CRC error; the next one is found.
    void corruptedThenGood() {
        QByteArray bad = packet(1, 100);
        bad[50] = char(bad[50] ^ 0xFF);
        PacketStream stream;
        const Seen seen = feedAll(stream, {bad + packet(2, 100)});
        QCOMPARE(seen.crcErrors, 1);
        QCOMPARE(seen.packets, QList<quint32>{2});
    }

    // A peer's report among the packets, whole or cut anywhere, is found as a report and never
    // as a packet; a damaged one is passed over without counting as 误码, and what follows it
    // is found.
    void reportsApart_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("reports");
        const QByteArray report = linkreport::make({0x1234, 41, 44});
        QByteArray damaged = report;
        damaged[6] = char(damaged[6] ^ 0x10);
        QTest::newRow("between packets") << packet(1) + report + packet(2) << 0 << 1;
        QTest::newRow("cut in its marker") << packet(1) + report + packet(2) << 33 << 1;
        QTest::newRow("cut in its counts") << packet(1) + report + packet(2) << 40 << 1;
        QTest::newRow("damaged") << packet(1) + damaged + packet(2) << 0 << 0;
        QTest::newRow("damaged, cut") << packet(1) + damaged + packet(2) << 40 << 0;
    }
    void reportsApart() {
        QFETCH(QByteArray, stream);
        QFETCH(int, cut);
        QFETCH(int, reports);
        // Marker, test id, received, greatest, length; then the CRC.
        QCOMPARE(linkreport::make({0x1234, 41, 44}).left(14).toHex(),
                 QByteArray("a55b1234000000290000002c0010"));
        PacketStream packets;
        const Seen seen = cut ? feedAll(packets, {stream.left(cut), stream.mid(cut)})
                              : feedAll(packets, {stream});
        QCOMPARE(seen.packets, (QList<quint32>{1, 2}));
        QCOMPARE(seen.crcErrors, 0);
        QCOMPARE(seen.reports.size(), reports);
        if (reports)
            QCOMPARE(seen.reports[0], (linkreport::Report{0x1234, 41, 44}));
        QCOMPARE(packets.held(), 0);
    }

    // Waiting bytes never exceed a packet's greatest length, whatever comes.
    void holdsAtMostOnePacket() {
        PacketStream stream;
        std::vector<PacketStream::Found> found;
        QByteArray noise(100'000, char(0xA5));
        for (qsizetype i = 1; i < noise.size(); i += 7)
            noise[i] = char(0x5A);
        stream.feed(noise, found);
        QVERIFY(stream.held() < testpacket::kMaxLength);
    }
};

QTEST_GUILESS_MAIN(TestPacketStream)
#include "tst_packetstream.moc"
