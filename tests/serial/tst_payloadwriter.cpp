#include "serial/payloadwriter.h"
#include "support/receiverig.h"

#include <QtTest>

namespace {

// "ab/0 d7ef/1": each write with the DTR level it went with.
QString writesOf(const ScriptedPort &port) {
    QStringList writes;
    for (const ScriptedPort::Write &write : port.writes())
        writes << QStringLiteral("%1/%2").arg(QString::fromLatin1(write.bytes.toHex()),
                                              write.dtr ? u"1" : u"0");
    return writes.join(u' ');
}

} // namespace

// Payload with DTR low, its end with DTR high, and the end of a payload in parts when its port
// closes or is lost.
class TestPayloadWriter : public QObject {
    Q_OBJECT

private slots:
    void wholePayload() {
        ScriptedComm link;
        beginPayload(link.comm);
        link.comm.setOutput("ab");
        endPayload(link.comm);
        link.comm.setOutput("\xd7\xef");
        QTRY_COMPARE(writesOf(*link.port), QStringLiteral("6162/0 d7ef/1"));
        QVERIFY(link.comm.DTREnable());
    }

    // A command sent between two parts raises DTR; the next part lowers it again.
    void partsAroundACommand() {
        ScriptedComm link;
        PayloadWriter payload(link.comm);
        QSignalSpy cuts(&payload, &PayloadWriter::cut);
        payload.begin();
        QVERIFY(payload.running());
        payload.write("ab");
        link.comm.setDTREnable(true);
        link.comm.setOutput("\xd7\xef");
        payload.write("cd");
        payload.end();
        QVERIFY(!payload.running());
        QVERIFY(link.comm.DTREnable());
        QTRY_COMPARE(writesOf(*link.port), QStringLiteral("6162/0 d7ef/1 6364/0"));
        link.comm.setPortOpen(false);
        QCOMPARE(cuts.count(), 0);
    }

    void cutByThePort_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("closed") << false;
        QTest::newRow("lost") << true;
    }
    // The payload is over once, and its end leaves the closed port's DTR as it was.
    void cutByThePort() {
        QFETCH(bool, lost);
        ScriptedComm link;
        PayloadWriter payload(link.comm);
        QSignalSpy cuts(&payload, &PayloadWriter::cut);
        payload.begin();
        payload.write("ab");
        if (lost)
            link.port->loseDevice();
        else
            link.comm.setPortOpen(false);
        QTRY_COMPARE(cuts.count(), 1);
        QVERIFY(!payload.running());
        payload.end();
        QVERIFY(!link.comm.DTREnable());
        QCOMPARE(cuts.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPayloadWriter)
#include "tst_payloadwriter.moc"
