#include "forms/demo/receivedispatcher.h"
#include "support/receiverig.h"
#include "support/testtools.h"

#include <QtTest>

namespace {

// Text in which every cut position shows: no two neighbouring characters are alike.
QString pattern(int length) {
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'0' + i % 43);
    return text;
}

// A line whose DSR level is scripted read by read, as when the module raises or drops it between
// two reads of the dispatcher. A dispatcher that keeps reading it without end gets a steady high
// level after a while, which the parser consumes, and the port says so.
class ScriptedDsrPort : public PortBackend {
public:
    QString name() const override { return QStringLiteral("scripted DSR"); }
    std::optional<CommError> open(const LineSettings &) override {
        m_open = true;
        return std::nullopt;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &) override {}
    void setDtr(bool) override {}
    bool dsr() const override {
        if (++reads > 1000) {
            runaway = true;
            return true;
        }
        return levelAt(reads - 1);
    }
    void arrive(const QByteArray &bytes) { emit received(bytes); }

    std::function<bool(int read)> levelAt = [](int) { return false; };
    mutable int reads = 0;
    mutable bool runaway = false;

private:
    bool m_open = false;
};

} // namespace

class ReceiveDispatcher : public QObject {
    Q_OBJECT

private slots:
    void nonReceiveEventDoesNothing() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("4142"), false);
        QVERIFY(rig.comm().CommEvent() != MSComm::comEvReceive);
        int parserSteps = 0;
        for (bool dsr : {false, true}) {
            rig.port().setDsr(dsr);
            dispatchreceive(rig.comm(), rig.vars, rig.receiveArea, [&] { ++parserSteps; });
        }
        QCOMPARE(parserSteps, 0);
        QCOMPARE(rig.comm().bytesTaken(), quint64(0));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(2));
        QCOMPARE(rig.receiveArea.text(), QString());
        // The receive event that the arrival raised shows them.
        rig.port().setDsr(false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("AB"));
    }

    void display_data() {
        QTest::addColumn<bool>("characterForm");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hex 31 32 0D")
            << false << "" << 0 << 0 << QList{hex("31320d")} << "31:32:0D:";
        QTest::newRow("hex 31 | 32 0D behind AB, caret at 0")
            << false << "AB" << 0 << 0 << QList{hex("31"), hex("320d")} << "AB31:32:0D:";
        QTest::newRow("hex D6 | D0 FF 00")
            << false << "" << 0 << 0 << QList{hex("d6"), hex("d0ff00")} << "D6:D0:FF:00:";
        QTest::newRow("hex 43 with part selected")
            << false << "41:42:" << 1 << 3 << QList{hex("43")} << "41:42:43:";
        QTest::newRow("char 41 42") << true << "" << 0 << 0 << QList{hex("4142")} << "AB";
        QTest::newRow("char D6 | D0")
            << true << "" << 0 << 0 << QList{hex("d6"), hex("d0")} << QString::fromUtf8("中");
        QTest::newRow("char D6 D0 CE | C4 41")
            << true << "" << 0 << 0 << QList{hex("d6d0ce"), hex("c441")}
            << QString::fromUtf8("中文A");
        QTest::newRow("char FF") << true << "" << 0 << 0 << QList{hex("ff")}
                                 << QString::fromUtf8("\uFFFD");
        QTest::newRow("char 41 FF 42")
            << true << "" << 0 << 0 << QList{hex("41ff42")} << QString::fromUtf8("A\uFFFDB");
        QTest::newRow("char 41 0D 0A 42")
            << true << "" << 0 << 0 << QList{hex("410d0a42")} << "A\r\nB";
        QTest::newRow("char 43 with whole text selected")
            << true << "hello" << 0 << 5 << QList{hex("43")} << "helloC";
        QTest::newRow("char 43 with caret at 2")
            << true << "hello" << 2 << 0 << QList{hex("43")} << "helloC";
    }
    void display() {
        QFETCH(bool, characterForm);
        QFETCH(QString, preset);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QString, shown);
        ReceiveRig<> rig(characterForm);
        rig.receiveArea.setText(preset);
        rig.receiveArea.select(selStart, selLength);
        for (const QByteArray &bytes : arrivals) {
            rig.port().arrive(bytes, false);
            deliverEvents(rig.comm());
        }
        QCOMPARE(rig.receiveArea.text(), shown);
        QCOMPARE(rig.receiveArea.textLength(), int(shown.size()));
        QCOMPARE(rig.receiveArea.SelStart(), rig.receiveArea.textLength());
        QCOMPARE(rig.receiveArea.selLength(), 0);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.steps, 0);
    }

    // A module window switches the control to binary input between the two bytes of a
    // character: the character form still reads one stream of characters.
    void characterSplitByAnInputModeChange() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("4182"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("A"));
        rig.comm().setInputMode(MSComm::comInputModeBinary);
        rig.port().arrive(hex("d7ef"), false);
        deliverEvents(rig.comm());
        rig.comm().setInputMode(MSComm::comInputModeText);
        rig.port().arrive(hex("a1"), false);
        deliverEvents(rig.comm());
        // 82 D7 and EF A1 are the two characters, in the order they came.
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("A") + QString::fromUtf8("\u508B\u94E9"));
    }

    void cut_data() {
        QTest::addColumn<bool>("characterForm");
        QTest::addColumn<int>("presetLength");
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<int>("length");
        QTest::newRow("char 2398 + 41") << true << 2398 << hex("41") << "A" << 2399;
        QTest::newRow("char 2399 + 41") << true << 2399 << hex("41") << "A" << 2100;
        QTest::newRow("char 2398 + 0D 0A") << true << 2398 << hex("0d0a") << "\r\n" << 2100;
        QTest::newRow("char 2399 + D6 D0")
            << true << 2399 << hex("d6d0") << QString::fromUtf8("中") << 2100;
        QTest::newRow("hex 2396 + 41") << false << 2396 << hex("41") << "41:" << 2399;
        QTest::newRow("hex 2397 + 41") << false << 2397 << hex("41") << "41:" << 2100;
        QTest::newRow("hex 2398 + 41 42") << false << 2398 << hex("4142") << "41:42:" << 2103;
        const QByteArray burst = pattern(3000).toLatin1();
        QTest::newRow("char empty + 3000 bytes")
            << true << 0 << burst << QString::fromLatin1(burst) << 2100;
    }
    void cut() {
        QFETCH(bool, characterForm);
        QFETCH(int, presetLength);
        QFETCH(QByteArray, arrival);
        QFETCH(QString, appended);
        QFETCH(int, length);
        ReceiveRig<> rig(characterForm);
        const QString preset = pattern(presetLength);
        rig.receiveArea.setText(preset);
        rig.port().arrive(arrival, false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.textLength(), length);
        QCOMPARE(rig.receiveArea.text(), (preset + appended).right(length));
        QCOMPARE(rig.receiveArea.SelStart(), length);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Replies go to the parser and never to the receive area; payload on either side of them
    // shows once, in order.
    void repliesAndPayloadInterleaved() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("4142"), false);
        deliverEvents(rig.comm());
        rig.port().arrive(hex("4344d7f412ab"), true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("AB"));
        QCOMPARE(rig.outputs.fields[1].text(), QStringLiteral("12AB"));
        rig.port().arrive(hex("45"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("ABE"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    void dsrChangeBetweenReadsLeavesBytes() {
        ReceiveRig<ScriptedDsrPort> rig(true);
        // Low at every first read of a pass, high at every second.
        rig.port().levelAt = [](int read) { return read % 2 == 1; };
        rig.port().arrive(hex("4142"));
        deliverEvents(rig.comm());
        QVERIFY(!rig.port().runaway);
        QCOMPARE(rig.events, 1);
        QVERIFY(rig.port().reads >= 2);
        QCOMPARE(rig.steps, 0);
        QCOMPARE(rig.receiveArea.text(), QString());
        QCOMPARE(rig.comm().InBufferCount(), int16_t(2));
        // With the line settled low, the next receive event shows them, then the new byte.
        rig.port().levelAt = [](int) { return false; };
        rig.port().arrive(hex("43"));
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("ABC"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Once a display loop has started it takes every waiting byte as payload, even when DSR
    // rises meanwhile.
    void dsrRisingDuringDisplayTakesAll() {
        ReceiveRig<ScriptedDsrPort> rig(false);
        rig.port().levelAt = [](int read) { return read >= 2; };
        rig.port().arrive(hex("d7f412ab"));
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("D7:F4:12:AB:"));
        QCOMPARE(rig.steps, 0);
        QCOMPARE(rig.outputs.fields[1].text(), QString());
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // A parser waiting for the rest of a payload takes nothing; the loop ends instead of
    // stepping it again and again, and the payload is decoded once it is whole.
    void partialPayloadEndsLoop() {
        ReceiveRig<> rig;
        rig.port().arrive(hex("d7ef010203"), true);
        deliverEvents(rig.comm());
        QVERIFY(!rig.spun);
        QCOMPARE(rig.vars.replystate, int16_t(2));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(3));
        QCOMPARE(rig.comm().RThreshold(), int16_t(6));
        const int steps = rig.steps;
        // A receive event with nothing new (an earlier loop took it all) runs one pass and ends.
        rig.onComm();
        QVERIFY(!rig.spun);
        QCOMPARE(rig.steps, steps + 1);
        rig.port().arrive(hex("040506"), true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.outputs.fields[0].text(), QStringLiteral("010203,040506"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.receiveArea.text(), QString());
    }

    void eventWithNothingWaiting() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("41"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), QStringLiteral("A"));
        for (bool dsr : {false, true}) {
            rig.port().setDsr(dsr);
            rig.onComm();
            QVERIFY(!rig.spun);
            QCOMPARE(rig.receiveArea.text(), QStringLiteral("A"));
            QCOMPARE(rig.receiveArea.SelStart(), 1);
        }
        QCOMPARE(rig.steps, 1);
    }

    // A read length other than one byte, as the parser leaves it when DSR falls mid-reply.
    void readLength_data() {
        QTest::addColumn<bool>("characterForm");
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hex InputLen 0, 41 42 43") << false << 0 << hex("414243") << "41:42:43:";
        QTest::newRow("hex InputLen 6, 41 42 43") << false << 6 << hex("414243") << "41:42:43:";
        QTest::newRow("hex InputLen 2, 41 42 43") << false << 2 << hex("414243") << "41:42:43:";
        QTest::newRow("char InputLen 0, D6 D0 41")
            << true << 0 << hex("d6d041") << QString::fromUtf8("中A");
        QTest::newRow("char InputLen 8, D6 D0 41")
            << true << 8 << hex("d6d041") << QString::fromUtf8("中A");
    }
    void readLength() {
        QFETCH(bool, characterForm);
        QFETCH(int, inputLen);
        QFETCH(QByteArray, arrival);
        QFETCH(QString, shown);
        ReceiveRig<> rig(characterForm);
        rig.comm().setInputLen(static_cast<int16_t>(inputLen));
        rig.port().arrive(arrival, false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.text(), shown);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        // A later event with nothing waiting adds nothing.
        rig.onComm();
        QCOMPARE(rig.receiveArea.text(), shown);
    }
};

QTEST_GUILESS_MAIN(ReceiveDispatcher)
#include "tst_receivedispatcher.moc"
