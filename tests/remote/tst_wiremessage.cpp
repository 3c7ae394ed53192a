/*
 * Checks the formats a tool and a port agent exchange, without a broker or a serial port: values
 * go through the encoders, decoders and address reader in memory. Wire messages and presence
 * records must come back equal after encoding and decoding, and damaged input must give no value.
 * The sequence filter is driven through repeated, skipped and late numbers. Address rows share one
 * check that takes either a parsed address or a refusal text. The tests share no state, so their
 * order does not matter.
 */
#include "remote/agentpresence.h"
#include "remote/remoteaddress.h"
#include "remote/wiremessage.h"

#include <QtTest>

// Lets WireKind be held in a QVariant, which is how addColumn and QFETCH carry it from the data
// rows to the test.
Q_DECLARE_METATYPE(WireKind)

// What crosses the broker between a tool and a port agent, and where an agent is.
class WireMessageTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<WireKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Write d7ef") << WireKind::Write << QByteArray::fromHex("d7ef");
        // The explicit length keeps both bytes: without it the literal would end at its leading
        // NUL and the row would test an empty array.
        QTest::newRow("Received 00ff with NUL") << WireKind::Received << QByteArray("\0\xff", 2);
        QTest::newRow("Open") << WireKind::Open << QByteArray();
        QTest::newRow("Closed") << WireKind::Closed << QByteArray();
    }
    void roundTrip() {
        QFETCH(WireKind, kind);
        QFETCH(QByteArray, bytes);
        WireMessage message(kind);
        // Wider than 32 bits on purpose: a codec that cut it to 32 would return 0x3456789a and
        // fail the comparison below.
        message.sequence = 0x123456789aULL;
        message.flag = true;
        // A negative value shows that the sign survives the trip.
        message.first = -1;
        // Its low 32 bits are all zero, so a truncated field would come back as 0.
        message.second = qint64(1) << 40;
        message.atMs = (qint64(1) << 50) + 7;
        message.text = QStringLiteral("该串口已经打开！");
        message.bytes = bytes;
        const std::optional<WireMessage> back = decodeWireMessage(encodeWireMessage(message));
        QVERIFY(back);
        QCOMPARE(back->kind, kind);
        QCOMPARE(back->sequence, message.sequence);
        QCOMPARE(back->flag, true);
        QCOMPARE(back->first, qint64(-1));
        QCOMPARE(back->second, message.second);
        QCOMPARE(back->atMs, message.atMs);
        QCOMPARE(back->text, message.text);
        QCOMPARE(back->bytes, bytes);
    }

    // Cut short, with bytes after it, of no known kind or version: no message.
    void refused() {
        // The intact message must decode first, or the refusals below would prove nothing about
        // the damage done to it.
        const QByteArray good = encodeWireMessage(WireMessage(WireKind::Ping));
        QVERIFY(decodeWireMessage(good));
        QVERIFY(!decodeWireMessage(good.left(good.size() - 1)));
        QVERIFY(!decodeWireMessage(good + 'x'));
        QVERIFY(!decodeWireMessage(QByteArray()));
        QByteArray unknownKind = good;
        // Byte 1 carries the kind and byte 0 the version; 40 has to stay outside the known kinds
        // for this check to hold.
        unknownKind[1] = char(40);
        QVERIFY(!decodeWireMessage(unknownKind));
        QByteArray otherVersion = good;
        otherVersion[0] = char(1); // the version before: its messages had no time
        QVERIFY(!decodeWireMessage(otherVersion));
    }

    // A message the broker delivers twice, or one older than the last taken, is not taken.
    void sequenceTakesEachNumberOnce() {
        SequenceFilter filter;
        QVERIFY(filter.accept(1));
        QVERIFY(!filter.accept(1));
        QVERIFY(filter.accept(2));
        // Gaps are allowed: going from 2 to 5 is accepted, and from then on the skipped 3 counts
        // as too old.
        QVERIFY(filter.accept(5));
        QVERIFY(!filter.accept(3));
        QVERIFY(!filter.accept(5));
        // Forgets the 5, so numbering can start over at 1, which would otherwise be refused.
        filter.reset();
        QVERIFY(filter.accept(1));
    }

    void presenceRoundTrip() {
        const AgentPresence presence{QStringLiteral("radiodemo-agent-lab-1-7"),
                                     QStringLiteral("/dev/ttyUSB0"), QStringLiteral("tool-3")};
        QCOMPARE(decodeAgentPresence(encodeAgentPresence(presence)), presence);
        QVERIFY(!decodeAgentPresence(QByteArray())); // the will
    }

    void address_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");     // empty: refused
        QTest::addColumn<QString>("expected"); // host:port, or a part of the refusal
        QTest::newRow("name@host") << "lab-a-1@lab-server"
                                   << "lab-a-1"
                                   << "lab-server:1883";
        QTest::newRow("port and user") << "lab_2@10.0.0.5:1884?user=ana&passwordfile=/p"
                                       << "lab_2"
                                       << "10.0.0.5:1884";
        // No port is written here: tls=1 moves the default from 1883, as in the first row, to
        // 8883.
        QTest::newRow("tls") << "a@h?tls=1&cafile=/ca.pem"
                             << "a"
                             << "h:8883";
        QTest::newRow("no broker") << "lab-a-1"
                                   << ""
                                   << "remote:名称@";
        QTest::newRow("bad name") << "lab a@h"
                                  << ""
                                  << "代理名";
        QTest::newRow("loss") << "a@h?loss=10"
                              << ""
                              << "不带模拟信道的选项";
        QTest::newRow("duplex") << "a@h?duplex=half"
                                << ""
                                << "不带模拟信道的选项";
        QTest::newRow("password twice") << "a@h?password=x&passwordfile=/p"
                                        << ""
                                        << "只能给一个";
        // 70000 is above the largest port number, and the refusal has to name that limit.
        QTest::newRow("bad port") << "a@h:70000"
                                  << ""
                                  << "65535";
    }
    void address() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const auto read = readRemoteAddress(text);
        if (name.isEmpty()) {
            // get_if gives null if the address was accepted after all, so the test fails at the
            // next line instead of throwing.
            const QString *problem = std::get_if<QString>(&read);
            QVERIFY(problem);
            QVERIFY2(problem->contains(expected), qPrintable(*problem));
            return;
        }
        const RemoteAddress *address = std::get_if<RemoteAddress>(&read);
        // The description can be evaluated even when the check passes, and std::get<QString>
        // throws on a variant holding an address; the conditional avoids that.
        QVERIFY2(address, qPrintable(address ? QString() : std::get<QString>(read)));
        QCOMPARE(address->name, name);
        QCOMPARE(
            QStringLiteral("%1:%2").arg(address->broker.brokerHost).arg(address->broker.port()),
            expected);
    }
};

QTEST_GUILESS_MAIN(WireMessageTest)
#include "tst_wiremessage.moc"
