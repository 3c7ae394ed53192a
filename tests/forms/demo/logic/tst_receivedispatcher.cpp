#include "forms/demo/logic/receivedispatcher.h"
#include "hex/hexgroups.h"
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

// A line whose DSR level is scripted look by look, as when the module raises or drops it between
// two looks of the dispatcher; bytes arrive with the level the test gives. A dispatcher that
// keeps looking without end gets a steady high level after a while, and the port says so.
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
    void arrive(const QByteArray &bytes, bool dsr = false) { emit received(bytes, dsr); }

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
        QCOMPARE(rig.receiveArea.Text(), QString());
        // The receive event that the arrival raised shows them.
        rig.port().setDsr(false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("AB"));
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
        QCOMPARE(rig.receiveArea.Text(), shown);
        QCOMPARE(rig.receiveArea.textLength(), int(shown.size()));
        QCOMPARE(rig.receiveArea.SelStart(), rig.receiveArea.textLength());
        QCOMPARE(rig.receiveArea.SelLength(), 0);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.steps, 0);
    }

    // A module window switches the control to binary input between the two bytes of a
    // character: the character form still reads one stream of characters.
    void characterSplitByAnInputModeChange() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("4182"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("A"));
        rig.comm().setInputMode(MSComm::comInputModeBinary);
        rig.port().arrive(hex("d7ef"), false);
        deliverEvents(rig.comm());
        rig.comm().setInputMode(MSComm::comInputModeText);
        rig.port().arrive(hex("a1"), false);
        deliverEvents(rig.comm());
        // 82 D7 and EF A1 are the two characters, in the order they came.
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("A") + QString::fromUtf8("\u508B\u94E9"));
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
        QCOMPARE(rig.receiveArea.Text(), (preset + appended).right(length));
        QCOMPARE(rig.receiveArea.SelStart(), length);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // The dispatcher and the flush tell what they took: the payload shown, not the bytes the
    // parser read, and each reply once it has ended, whether the parser or the flush ended it.
    void tellsWhatItTook_data() {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QList<bool>>("dsr");
        QTest::addColumn<quint64>("payload");
        QTest::addColumn<quint64>("replies");
        QTest::newRow("payload 41 42 43")
            << QList{hex("414243")} << QList{false} << quint64(3) << quint64(0);
        QTest::newRow("reply d7f412ab")
            << QList{hex("d7f412ab")} << QList{true} << quint64(0) << quint64(1);
        QTest::newRow("41 42, then 43 44 d7f412ab under DSR")
            << QList{hex("4142"), hex("4344d7f412ab")} << QList{false, true} << quint64(2)
            << quint64(1);
        QTest::newRow("reply d7ef010203 | 040506") << QList{hex("d7ef010203"), hex("040506")}
                                                   << QList{true, true} << quint64(0) << quint64(1);
        QTest::newRow("two replies d7f412ab d7e35678")
            << QList{hex("d7f412abd7e35678")} << QList{true} << quint64(0) << quint64(2);
        QTest::newRow("unknown reply d7 99 0102, ended by the flush")
            << QList{hex("d7990102")} << QList{true} << quint64(0) << quint64(1);
        QTest::newRow("41, reply d7e35678, 42")
            << QList{hex("41"), hex("d7e35678"), hex("42")} << QList{false, true, false}
            << quint64(2) << quint64(1);
    }
    void tellsWhatItTook() {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QList<bool>, dsr);
        QFETCH(quint64, payload);
        QFETCH(quint64, replies);
        ReceiveRig<> rig;
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            rig.port().arrive(arrivals[i], dsr[i]);
            deliverEvents(rig.comm());
        }
        QTRY_COMPARE(rig.vars.replystate, int16_t(protocol::WaitStart));
        QTRY_COMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.taken.payloadBytes, payload);
        QCOMPARE(rig.taken.replies, replies);
    }

    // Replies go to the parser and never to the receive area; payload on either side of them
    // shows once, in order.
    void repliesAndPayloadInterleaved() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("4142"), false);
        deliverEvents(rig.comm());
        rig.port().arrive(hex("4344d7f412ab"), true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("AB"));
        QCOMPARE(rig.outputs.fields[1].Text(), QStringLiteral("12AB"));
        rig.port().arrive(hex("45"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("ABE"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Waiting bytes keep the level they came with, however the line changes between the two
    // looks of a pass. With nothing waiting the looks read the line itself, and a pass in which
    // they disagree does nothing.
    // Status reports that pile up behind the one whose box is up, with payload between them:
    // each report gets its box and its echo when its turn comes, however long after it came,
    // and the payload shows in the receive area in order.
    void statusReportsInARow_data() {
        QTest::addColumn<bool>("duringFirstBox");
        QTest::addColumn<bool>("characterForm");
        QTest::newRow("all waiting, hex form") << false << false;
        QTest::newRow("all waiting, character form") << false << true;
        QTest::newRow("arriving under the first box, hex form") << true << false;
        QTest::newRow("arriving under the first box, character form") << true << true;
    }
    void statusReportsInARow() {
        QFETCH(bool, duringFirstBox);
        QFETCH(bool, characterForm);
        constexpr int kReports = 100;
        ReceiveRig<> rig(characterForm);
        QString payload;
        const auto arriveRest = [&] {
            for (int i = 1; i < kReports; ++i) {
                const QByteArray between = QByteArray::number(i) + ' ';
                rig.port().arrive(between, false);
                payload += characterForm ? QString::fromLatin1(between)
                                         : QString::fromLatin1(between.toHex(':').toUpper() + ':');
                rig.port().arrive(hex("d7fa"), true);
            }
            rig.port().setDsr(false);
        };
        bool firstBox = true;
        rig.outputs.whileShown = [&](const QString &) {
            if (duringFirstBox && std::exchange(firstBox, false))
                arriveRest();
        };
        rig.port().arrive(hex("d7fa"), true);
        if (!duringFirstBox)
            arriveRest();
        QTRY_COMPARE(rig.outputs.messages.size(), kReports);
        for (const FakeReplyOutputs::Message &m : rig.outputs.messages)
            QCOMPARE(m.text, QStringLiteral("频率设置完成！"));
        QCOMPARE(rig.outputs.reply.writes, QStringList(kReports, QStringLiteral("D7:FA:")));
        QCOMPARE(rig.receiveArea.Text(), payload);
        QCOMPARE(rig.outputs.maxDepth, 1);
        QCOMPARE(rig.vars.replystate, int16_t(0));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QVERIFY(!rig.spun);
    }

    // A backlog is taken over several receive events when its time is up, each one after the
    // event loop's turn; what the parser and the area end up with is what one event gives.
    void backlogOverSeveralEvents_data() {
        QTest::addColumn<int>("sliceMs");
        QTest::newRow("one event") << -1;
        QTest::newRow("one pass an event") << 0;
    }
    void backlogOverSeveralEvents() {
        QFETCH(int, sliceMs);
        ReceiveRig<> rig(false);
        rig.sliceMs = sliceMs;
        QByteArray junk(300, '\x55'); // replies the parser skips byte by byte
        rig.port().arrive(junk, true);
        rig.port().arrive(hex("d7f412ab"), true);
        rig.port().arrive(hex("4142"), false);
        rig.port().arrive(hex("d7e35678"), true);
        int turns = 0;
        QTimer turn;
        connect(&turn, &QTimer::timeout, this, [&] { ++turns; });
        turn.start(0);
        QTRY_COMPARE(rig.outputs.fields[2].Text(), QStringLiteral("5678"));
        turn.stop();
        QCOMPARE(rig.outputs.fields[1].Text(), QStringLiteral("12AB"));
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("41:42:"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.vars.replystate, int16_t(0));
        QCOMPARE(rig.steps, 300 + 3 + 3);
        if (sliceMs == 0) {
            QCOMPARE(rig.events, rig.steps + 1); // and one for the display
            QVERIFY(turns >= rig.events / 2);
        } else {
            QCOMPARE(rig.events, 3); // a level change ends an event
        }
    }

    // Switching the receive format ends the character stream: the first byte of a character
    // still waiting for its second shows then, as the new form shows a byte that starts no
    // character, and is not glued to a later byte.
    void formatSwitchEndsCharacters_data() {
        QTest::addColumn<bool>("toCharacters");
        QTest::addColumn<QString>("shown");
        QTest::newRow("to hex") << false << QStringLiteral("AC4:");
        QTest::newRow("to characters") << true << QString::fromUtf8("A\uFFFD");
    }
    void formatSwitchEndsCharacters() {
        QFETCH(bool, toCharacters);
        QFETCH(QString, shown);
        ReceiveRig<> rig(true);
        rig.comm().setInputMode(MSComm::comInputModeText);
        rig.port().arrive(hex("41c4"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("A"));
        rig.vars.recvmode = toCharacters;
        endcharacters(rig.comm(), rig.vars, rig.receiveArea);
        QCOMPARE(rig.receiveArea.Text(), shown);
        QCOMPARE(rig.receiveArea.SelStart(), int(shown.size()));
        // A second switch has nothing left to show; the next byte starts afresh.
        endcharacters(rig.comm(), rig.vars, rig.receiveArea);
        rig.vars.recvmode = true;
        rig.port().arrive(hex("e3"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), shown);
        rig.port().arrive(hex("41"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), shown + QString::fromUtf8("\u9247"));
    }

    void dsrChangeBetweenReadsLeavesBytes() {
        ReceiveRig<ScriptedDsrPort> rig(true);
        // Low at every first look of a pass, high at every second.
        rig.port().levelAt = [](int read) { return read % 2 == 1; };
        rig.port().arrive(hex("4142"));
        deliverEvents(rig.comm());
        QVERIFY(!rig.port().runaway);
        QCOMPARE(rig.events, 1);
        QCOMPARE(rig.steps, 0);
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("AB"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));

        rig.receiveArea.setSelStart(0);
        const int readsBefore = rig.port().reads;
        rig.onComm();
        QCOMPARE(rig.port().reads, readsBefore + 2);
        QCOMPARE(rig.steps, 0);
        QCOMPARE(rig.receiveArea.SelStart(), 0); // no display step put the caret at the end
        // With the line settled low, the display runs and puts it there.
        rig.port().levelAt = [](int) { return false; };
        rig.onComm();
        QCOMPARE(rig.receiveArea.SelStart(), 2);
        rig.port().arrive(hex("43"));
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("ABC"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Once a display loop has started it takes every waiting byte as payload, even when DSR
    // rises meanwhile.
    void dsrRisingDuringDisplayTakesAll() {
        ReceiveRig<ScriptedDsrPort> rig(false);
        rig.port().levelAt = [](int read) { return read >= 2; };
        rig.port().arrive(hex("d7f412ab"));
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("D7:F4:12:AB:"));
        QCOMPARE(rig.steps, 0);
        QCOMPARE(rig.outputs.fields[1].Text(), QString());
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
        QCOMPARE(rig.outputs.fields[0].Text(), QStringLiteral("010203,040506"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QCOMPARE(rig.receiveArea.Text(), QString());
    }

    void eventWithNothingWaiting() {
        ReceiveRig<> rig(true);
        rig.port().arrive(hex("41"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QStringLiteral("A"));
        for (bool dsr : {false, true}) {
            rig.port().setDsr(dsr);
            rig.onComm();
            QVERIFY(!rig.spun);
            QCOMPARE(rig.receiveArea.Text(), QStringLiteral("A"));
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
        QCOMPARE(rig.receiveArea.Text(), shown);
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        // A later event with nothing waiting adds nothing.
        rig.onComm();
        QCOMPARE(rig.receiveArea.Text(), shown);
    }

    // In hex form rxbuf ends as the display's last read left it, in either input mode.
    void hexFormLeavesLastReadInRxbuf_data() {
        QTest::addColumn<bool>("textInput");
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<QByteArray>("rxbuf");
        QTest::newRow("InputLen 1, 41 42 43") << false << 1 << hex("414243") << hex("43");
        QTest::newRow("InputLen 2, 41 42 43") << false << 2 << hex("414243") << hex("43");
        QTest::newRow("InputLen 2, 41 42 43 44") << false << 2 << hex("41424344") << hex("4344");
        QTest::newRow("InputLen 0, 41 42 43") << false << 0 << hex("414243") << hex("414243");
        QTest::newRow("text input, InputLen 2, 41 42 43")
            << true << 2 << hex("414243") << hex("43");
    }
    void hexFormLeavesLastReadInRxbuf() {
        QFETCH(bool, textInput);
        QFETCH(int, inputLen);
        QFETCH(QByteArray, arrival);
        QFETCH(QByteArray, rxbuf);
        ReceiveRig<> rig(false);
        if (textInput)
            rig.comm().setInputMode(MSComm::comInputModeText);
        rig.comm().setInputLen(static_cast<int16_t>(inputLen));
        rig.vars.rxbuf = hex("ee");
        rig.port().arrive(arrival, false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QString(hexgroups(arrival)));
        QCOMPARE(rig.vars.rxbuf.toHex(), rxbuf.toHex());
    }
};

QTEST_GUILESS_MAIN(ReceiveDispatcher)
#include "tst_receivedispatcher.moc"
