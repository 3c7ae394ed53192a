/*
 * Feeds module replies to the parser as bytes marked with DSR high and checks which field, reply
 * echo or message box they end in. Most tests send them through the whole receive path: an arrival
 * raises an event, the dispatcher steps the parser, and the parser writes to the fake outputs. Two
 * tests call replystep directly to see what a single step changes. The parser's place in a reply
 * lives in replystate and in the control's RThreshold and InputLen, so the tests check that these
 * return to 0, 1 and 1 once a reply is over.
 */
#include "forms/demo/logic/replyparser.h"
#include "support/receiverig.h"
#include "support/testtools.h"

#include <QtTest>

namespace {

// The ways one frame can come over the line: whole, a byte per arrival, and cut inside it.
QList<QList<QByteArray>> chunkings(const QByteArray &frame) {
    QList<QByteArray> bytewise;
    for (char byte : frame)
        bytewise << QByteArray(1, byte);
    // The frames of query() have four bytes or more, so the cut leaves something on both sides.
    // For D7 F4 12 AB it is 1, which parts D7 from its code; for the eight bytes of a D7 EF frame
    // it is 5, inside the payload.
    const qsizetype cut = frame.size() - 3;
    // The third way stops one byte into the payload and then sends a single byte. With a four-byte
    // frame its last piece is empty: D7 F4 12, then AB, then nothing.
    return {{frame},
            bytewise,
            {frame.left(3), frame.mid(3, 1), frame.mid(4)},
            {frame.left(cut), frame.mid(cut)}};
}

} // namespace

// The rig or link is built inside each test, so no parser state, field text or waiting byte passes
// from one data row to the next.
class ReplyParser : public QObject {
    Q_OBJECT

private slots:
    // The field column counts from 1, while outputs.fields counts from 0. The echo column holds
    // the reply's own bytes only, from D7 on.
    void query_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("echo");
        // Six payload bytes show as two groups of three with a comma between them.
        QTest::newRow("D7 EF 01 02 03 04 05 06") << hex("d7ef010203040506") << 1 << "010203,040506"
                                                 << "D7:EF:01:02:03:04:05:06:";
        QTest::newRow("D7 EF FF EE DD 00 0A B0") << hex("d7efffeedd000ab0") << 1 << "FFEEDD,000AB0"
                                                 << "D7:EF:FF:EE:DD:00:0A:B0:";
        QTest::newRow("D7 F4 12 AB") << hex("d7f412ab") << 2 << "12AB"
                                     << "D7:F4:12:AB:";
        QTest::newRow("D7 E3 00 0F") << hex("d7e3000f") << 3 << "000F"
                                     << "D7:E3:00:0F:";
        QTest::newRow("D7 EC V1.00A01") << hex("d7ec56312e3030413031") << 4 << "V1.00A01"
                                        << "D7:EC:56:31:2E:30:30:41:30:31:";
        // The version reply is text of eight characters. Bytes 80 and FF each become one U+FFFD,
        // so the length stays eight, while the echo still gives their real values.
        QTest::newRow("D7 EC 56 31 80 FF 41 30 31 32")
            << hex("d7ec563180ff41303132") << 4 << QString::fromUtf8("V1\uFFFD\uFFFDA012")
            << "D7:EC:56:31:80:FF:41:30:31:32:";
        // The 41 comes before any D7, so it is skipped and appears neither in the field nor in the
        // echo.
        QTest::newRow("41 D7 F4 12 AB") << hex("41d7f412ab") << 2 << "12AB"
                                        << "D7:F4:12:AB:";
        // Inside a payload D7 is plain data: the second one here is the first payload byte and
        // does not start a new frame.
        QTest::newRow("00 FF 41 D7 E3 D7 00") << hex("00ff41d7e3d700") << 3 << "D700"
                                              << "D7:E3:D7:00:";
    }
    // Through the dispatcher as the main window runs it, on every way the frame can arrive.
    void query() {
        QFETCH(QByteArray, frame);
        QFETCH(int, field);
        QFETCH(QString, fieldText);
        QFETCH(QString, echo);
        for (const QList<QByteArray> &arrivals : chunkings(frame)) {
            ReceiveRig<> rig;
            rig.outputs.reply.setText(QStringLiteral("old reply"));
            for (const QByteArray &bytes : arrivals) {
                // The level given with the bytes marks them as a reply; with false the same bytes
                // would go to the receive area.
                rig.port().arrive(bytes, true);
                deliverEvents(rig.comm());
            }
            QCOMPARE(rig.outputs.fields[field - 1].Text(), fieldText);
            QCOMPARE(rig.outputs.fields[field - 1].Text().size(), fieldText.size());
            for (int other = 1; other <= 4; ++other)
                if (other != field)
                    QCOMPARE(rig.outputs.fields[other - 1].Text(), QString());
            // The reply's first write replaced what the area held.
            QCOMPARE(rig.outputs.reply.Text(), echo);
            QCOMPARE(rig.vars.replystate, int16_t(0));
            QCOMPARE(rig.comm().RThreshold(), int16_t(1));
            QCOMPARE(rig.comm().InputLen(), int16_t(1));
            QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
            // Bytes skipped ahead of D7 came under DSR as well, so they must not turn up as
            // payload either.
            QCOMPARE(rig.receiveArea.Text(), QString());
            QVERIFY(rig.outputs.messages.isEmpty());
            // The flush timer belongs to unrecognised codes; a recognised reply ends without it.
            QVERIFY(!rig.outputs.flush.Enabled());
            // Frames that come in pieces leave the parser waiting for the rest of a payload, and
            // the dispatcher's loop has to end there instead of stepping it on without progress.
            QVERIFY(!rig.spun);
        }
    }

    // Two replies in one arrival: the loop goes on after the first one ends.
    void repliesBackToBack() {
        ReceiveRig<> rig;
        // The 19 bytes are D7 F4 12 AB, then D7 E3 00 0F, a stray 41 to be skipped, and a D7 EC
        // reply with eight payload bytes.
        rig.port().arrive(hex("d7f412abd7e3000f41d7ec3132333435363738"), true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.outputs.fields[1].Text(), QStringLiteral("12AB"));
        QCOMPARE(rig.outputs.fields[2].Text(), QStringLiteral("000F"));
        QCOMPARE(rig.outputs.fields[3].Text(), QStringLiteral("12345678"));
        // Each reply's first write replaces the echo before it, so only the last reply is left
        // here although all three filled their fields.
        QCOMPARE(rig.outputs.reply.Text(), QStringLiteral("D7:EC:31:32:33:34:35:36:37:38:"));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Step by step: what each step sets, and that a payload step takes nothing until all of its
    // payload waits.
    void payloadWaitsUntilWhole_data() {
        // The length counts the payload without D7 and the code. The state is the one in which the
        // parser waits for that payload, and it is one more than the number of the field it fills.
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("echo");
        QTest::newRow("D7 EF") << hex("d7ef") << 6 << 2 << 1 << "313233,343536"
                               << "D7:EF:31:32:33:34:35:36:";
        QTest::newRow("D7 F4") << hex("d7f4") << 2 << 3 << 2 << "3132"
                               << "D7:F4:31:32:";
        QTest::newRow("D7 E3") << hex("d7e3") << 2 << 4 << 3 << "3132"
                               << "D7:E3:31:32:";
        QTest::newRow("D7 EC") << hex("d7ec") << 8 << 5 << 4 << "12345678"
                               << "D7:EC:31:32:33:34:35:36:37:38:";
    }
    void payloadWaitsUntilWhole() {
        QFETCH(QByteArray, code);
        QFETCH(int, length);
        QFETCH(int, state);
        QFETCH(int, field);
        QFETCH(QString, fieldText);
        QFETCH(QString, echo);
        // No dispatcher is attached here, so the parser moves only when the test calls replystep,
        // and each call can be checked by itself.
        ScriptedComm<> link;
        MSComm &comm = link.comm;
        DemoState vars;
        FakeReplyOutputs outputs;
        link.port->arrive(code, true);
        // The first step takes D7 alone and leaves the code waiting. The second takes the code and
        // sets both RThreshold and InputLen to the payload length, so that the next event and the
        // next read cover the payload as a whole.
        replystep(comm, vars, outputs);
        QCOMPARE(vars.replystate, int16_t(1));
        QCOMPARE(comm.InBufferCount(), int16_t(1));
        replystep(comm, vars, outputs);
        QCOMPARE(vars.replystate, int16_t(state));
        QCOMPARE(int(comm.RThreshold()), length);
        QCOMPARE(int(comm.InputLen()), length);

        const QByteArray payload = hex("3132333435363738").left(length);
        // Nothing waiting, then all but one byte: no step takes any of it.
        for (qsizetype have = 0; have < length; ++have) {
            // The first round steps with an empty buffer; each later one adds one byte first. For
            // a length of 2 the steps see 0 and then 1 byte waiting.
            if (have > 0)
                link.port->arrive(payload.mid(have - 1, 1), true);
            const quint64 taken = comm.bytesTaken();
            replystep(comm, vars, outputs);
            QCOMPARE(comm.bytesTaken(), taken);
            QCOMPARE(int(comm.InBufferCount()), int(have));
            QCOMPARE(vars.replystate, int16_t(state));
            QCOMPARE(int(comm.InputLen()), length);
            // Not even D7 and the code are echoed yet: the echo starts only when the payload is
            // whole.
            QVERIFY(outputs.reply.writes.isEmpty());
            QCOMPARE(outputs.fields[field - 1].Text(), QString());
        }
        // The last byte comes with the start of the next frame, which stays waiting.
        link.port->arrive(payload.right(1) + hex("d7"), true);
        // One byte more than the payload is waiting now. The step must take exactly the payload
        // length, which leaves the D7 of the next frame as the one byte counted below.
        replystep(comm, vars, outputs);
        QCOMPARE(vars.replystate, int16_t(0));
        QCOMPARE(comm.RThreshold(), int16_t(1));
        QCOMPARE(comm.InputLen(), int16_t(1));
        QCOMPARE(comm.InBufferCount(), int16_t(1));
        QCOMPARE(outputs.reply.Text(), echo);
        QCOMPARE(outputs.fields[field - 1].Text(), fieldText);
    }

    // Status reports are complete with their code; no payload follows, and the text goes to a
    // message box instead of a field.
    void statusReport_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("echo");
        QTest::newRow("D7 F7") << hex("d7f7") << "锁相环无法锁定！"
                               << "D7:F7:";
        QTest::newRow("D7 FA") << hex("d7fa") << "频率设置完成！"
                               << "D7:FA:";
        QTest::newRow("D7 FD") << hex("d7fd") << "模块已经开始工作！"
                               << "D7:FD:";
        QTest::newRow("D7 FF") << hex("d7ff") << "设置频率超出范围！"
                               << "D7:FF:";
    }
    void statusReport() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, text);
        QFETCH(QString, echo);
        ReceiveRig<> rig;
        rig.outputs.reply.setText(QStringLiteral("old reply"));
        rig.port().arrive(frame, true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.outputs.messages.size(), 1);
        const FakeReplyOutputs::Message &shown = rig.outputs.messages.first();
        QCOMPARE(shown.text, text);
        // While the box is up the parser has not finished: no echo yet, still in state 1.
        QCOMPARE(shown.replyAreaThen, QStringLiteral("old reply"));
        QCOMPARE(shown.replystateThen, int16_t(1));
        QCOMPARE(rig.outputs.reply.Text(), echo);
        QCOMPARE(rig.vars.replystate, int16_t(0));
        QCOMPARE(rig.comm().RThreshold(), int16_t(1));
        QCOMPARE(rig.comm().InputLen(), int16_t(1));
        for (const TextBuffer &field : rig.outputs.fields)
            QCOMPARE(field.Text(), QString());
        QVERIFY(!rig.outputs.flush.Enabled());
    }

    // Bytes that come while a status box is up wait, and are parsed after it in order, by the
    // same dispatcher and never from inside the box.
    void arrivalsDuringStatusBox() {
        ReceiveRig<> rig;
        bool pushed = false;
        rig.outputs.whileShown = [&](const QString &) {
            // The hook runs for every box, and the D7 FA pushed below raises one too. Without this
            // guard each box would bring on another.
            if (pushed)
                return;
            pushed = true;
            rig.port().arrive(hex("d7f412ab"), true);
            rig.port().arrive(hex("d7fa"), true);
            // The box's own event loop runs meanwhile.
            QTest::qWait(20);
        };
        rig.port().arrive(hex("d7fd"), true);
        // The pushed frames are handled only after the first box has closed, so the test has to
        // keep the event loop running until the second box has been shown.
        QTRY_COMPARE(rig.outputs.messages.size(), 2);
        QCOMPARE(rig.outputs.messages[0].text, QStringLiteral("模块已经开始工作！"));
        QCOMPARE(rig.outputs.messages[1].text, QStringLiteral("频率设置完成！"));
        // The echo seen at the second box proves the order: the D7 F4 reply was finished before
        // the D7 FA report was read.
        QCOMPARE(rig.outputs.messages[1].replyAreaThen, QStringLiteral("D7:F4:12:AB:"));
        QCOMPARE(rig.outputs.maxDepth, 1);
        // The wait inside the box let receive events through, yet none of them may step a parser
        // that is still in the middle of its report.
        QCOMPARE(rig.stepsDuringMessage, 0);
        QCOMPARE(rig.outputs.reply.Text(), QStringLiteral("D7:FA:"));
        QCOMPARE(rig.outputs.fields[1].Text(), QStringLiteral("12AB"));
        QCOMPARE(rig.vars.replystate, int16_t(0));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
    }

    // Whatever follows an unrecognised code belongs to its reply, whether it came with the code
    // or after it, and the flush 50 ms later shows it.
    void unrecognisedFlush_data() {
        QTest::addColumn<QByteArray>("withCode");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("flushed");
        QTest::newRow("D7 5A 01 02 | -") << hex("d75a0102") << QByteArray() << "D7:5A:"
                                         << "D7:5A:01:02:";
        QTest::newRow("D7 5A | 01 02") << hex("d75a") << hex("0102") << "D7:5A:"
                                       << "D7:5A:01:02:";
        QTest::newRow("D7 5A 01 | 02") << hex("d75a01") << hex("02") << "D7:5A:"
                                       << "D7:5A:01:02:";
        // A D7 in the place of the code is taken as an unrecognised code, not as a fresh start.
        // Nothing follows it, so the flush adds no bytes but still resets the parser.
        QTest::newRow("D7 D7 | -") << hex("d7d7") << QByteArray() << "D7:D7:"
                                   << "D7:D7:";
        // Bytes that look like the start of a frame are only shown, because they come before the
        // flush has ended the unrecognised reply.
        QTest::newRow("D7 00 | D7 EF 01") << hex("d700") << hex("d7ef01") << "D7:00:"
                                          << "D7:00:D7:EF:01:";
        // FD is no status code here, since D7 does not stand directly before it; the check for no
        // messages below covers this.
        QTest::newRow("D7 5A FD | -") << hex("d75afd") << QByteArray() << "D7:5A:"
                                      << "D7:5A:FD:";
    }
    void unrecognisedFlush() {
        QFETCH(QByteArray, withCode);
        QFETCH(QByteArray, after);
        QFETCH(QString, first);
        QFETCH(QString, flushed);
        ReceiveRig<> rig;
        rig.port().arrive(withCode, true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.outputs.reply.Text(), first);
        QVERIFY(rig.outputs.flush.Enabled());
        // A threshold of 0 keeps arrivals from raising receive events, and a read length of 0 lets
        // the flush take all that waits in one read. The state stays 1 until then.
        QCOMPARE(rig.comm().RThreshold(), int16_t(0));
        QCOMPARE(rig.comm().InputLen(), int16_t(0));
        QCOMPARE(rig.vars.replystate, int16_t(1));
        if (!after.isEmpty()) {
            rig.port().arrive(after, true);
            deliverEvents(rig.comm());
            // No receive event until the flush: the bytes wait for it.
            QCOMPARE(rig.outputs.reply.Text(), first);
            // D7 and the code are the two bytes already taken. For D7 5A 01 followed by 02 that
            // leaves 3 - 2 + 1 = 2 bytes waiting.
            QCOMPARE(int(rig.comm().InBufferCount()), int(withCode.size() - 2 + after.size()));
        }
        QTRY_VERIFY(!rig.outputs.flush.Enabled());
        QCOMPARE(rig.outputs.reply.Text(), flushed);
        QCOMPARE(rig.vars.replystate, int16_t(0));
        QCOMPARE(rig.comm().RThreshold(), int16_t(1));
        QCOMPARE(rig.comm().InputLen(), int16_t(1));
        QCOMPARE(rig.comm().InBufferCount(), int16_t(0));
        QVERIFY(rig.outputs.messages.isEmpty());
        for (const TextBuffer &field : rig.outputs.fields)
            QCOMPARE(field.Text(), QString());

        // The parser is ready for the next frame.
        rig.port().arrive(hex("d7f40102"), true);
        deliverEvents(rig.comm());
        QCOMPARE(rig.outputs.fields[1].Text(), QStringLiteral("0102"));
    }

    // States 0 to 5 are the ones the parser uses, so the rows try the first value above them, one
    // further up, one below, and the largest that int16_t holds.
    void outOfRangeStateResets_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("6") << 6;
        QTest::newRow("9") << 9;
        QTest::newRow("-1") << -1;
        QTest::newRow("32767") << 32767;
    }
    void outOfRangeStateResets() {
        QFETCH(int, state);
        ScriptedComm<> link;
        DemoState vars;
        FakeReplyOutputs outputs;
        vars.replystate = static_cast<int16_t>(state);
        // Settings as a payload wait would leave them, so that the reset of both to 1 can be seen.
        link.comm.setRThreshold(6);
        link.comm.setInputLen(6);
        link.port->arrive(hex("d7f4"), true);
        replystep(link.comm, vars, outputs);
        QCOMPARE(vars.replystate, int16_t(0));
        QCOMPARE(link.comm.RThreshold(), int16_t(1));
        QCOMPARE(link.comm.InputLen(), int16_t(1));
        // The resetting step reads nothing: D7 F4 is still there for the next step to parse from
        // state 0.
        QCOMPARE(link.comm.InBufferCount(), int16_t(2));
        QVERIFY(outputs.reply.writes.isEmpty());
    }

    // The control can still be in text input mode (no module window has set binary input): the
    // parser reads the raw bytes all the same, a double-byte lead included.
    void rawBytesInTextInputMode_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("echo");
        // D6 D0 is a single character in the text code page, so a read through the text decoder
        // would lose the two byte values that the field has to show.
        QTest::newRow("D7 F4 D6 D0") << hex("d7f4d6d0") << 2 << "D6D0"
                                     << "D7:F4:D6:D0:";
        QTest::newRow("D7 EC 31 32 D6 D0 FF 80 41 42")
            << hex("d7ec3132d6d0ff804142") << 4 << QString::fromUtf8("12\uFFFD\uFFFD\uFFFD\uFFFDAB")
            << "D7:EC:31:32:D6:D0:FF:80:41:42:";
    }
    void rawBytesInTextInputMode() {
        QFETCH(QByteArray, frame);
        QFETCH(int, field);
        QFETCH(QString, fieldText);
        QFETCH(QString, echo);
        ReceiveRig<> rig(true);
        QCOMPARE(rig.comm().InputMode(), MSComm::comInputModeText);
        // One byte per arrival puts a lead byte and its trail byte into separate events, where a
        // text read would hold the lead back and the parser would miss it.
        for (char byte : frame) {
            rig.port().arrive(QByteArray(1, byte), true);
            deliverEvents(rig.comm());
        }
        QCOMPARE(rig.outputs.fields[field - 1].Text(), fieldText);
        QCOMPARE(rig.outputs.reply.Text(), echo);
        QCOMPARE(rig.receiveArea.Text(), QString());
        // Payload after the reply still decodes as text: the parser left the decoder alone.
        rig.port().arrive(hex("d6d0"), false);
        deliverEvents(rig.comm());
        QCOMPARE(rig.receiveArea.Text(), QString::fromUtf8("中"));
    }
};

QTEST_GUILESS_MAIN(ReplyParser)
#include "tst_replyparser.moc"
