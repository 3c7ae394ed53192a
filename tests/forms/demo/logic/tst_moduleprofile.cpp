/*
 * Tests a module profile from its file, through the frame that sets a frequency, to whole runs
 * against a simulated module. In a run ProfileApply calls back to ask for a value or to send a
 * setting, FakeModule schedules a reply, and ReplyWatch decodes it for the run. Replies come from
 * timers, so a test attaches its QSignalSpy, starts the run and lets QTRY_COMPARE turn the event
 * loop until the finished signal arrives. The module keeps a frequency it has accepted, so reading
 * back shows whether a setting took effect.
 */
#include "forms/demo/logic/moduleprofile.h"
#include "forms/demo/logic/profileapply.h"
#include "forms/demo/logic/replywatch.h"
#include "protocol/protocol.h"
#include "support/workingfolder.h"

#include <QSignalSpy>
#include <QtTest>
#include <functional>

namespace {

// A module behind the reply watch: answers each query, after a turn of the event loop, with
// its own values, and a setting with the status its rule gives.
struct FakeModule {
    // Must be set before the first query or command: it receives the replies and is the context
    // object of their timers.
    ReplyWatch *watch = nullptr;
    // Two decimal digits a byte: 433000 twice, which the watch reports as "433000,433000".
    QByteArray frequency = QByteArray::fromHex("433000433000");
    QByteArray identity = QByteArray::fromHex("1234");
    bool silent = false;
    // Chooses the status byte that answers a setting frame; this default accepts whatever comes.
    std::function<uint8_t(const QByteArray &)> setting = [](const QByteArray &) {
        return protocol::kFrequencySet;
    };

    void answer(const QByteArray &reply) {
        // Silence drops the reply only: command() has already stored an accepted frequency by
        // then.
        if (silent)
            return;
        // The reply is copied into the lambda, and the timer is tied to the watch, so nothing is
        // fed to a watch already destroyed. The delay lets the callback that asked return before
        // its answer comes in.
        QTimer::singleShot(1, watch, [w = watch, reply] { w->feed(reply, true); });
    }
    void query(uint8_t code) {
        QByteArray reply = QByteArray::fromHex("d7") + char(code);
        switch (code) {
        case protocol::kFrequency:
            reply += frequency;
            break;
        case protocol::kIdentityAddress:
            reply += identity;
            break;
        case protocol::kDestinationAddress:
            reply += QByteArray::fromHex("5678");
            break;
        // Any code not listed above gets the version text, kVersion among them.
        default:
            reply += "SIM-1.00";
            break;
        }
        answer(reply);
    }
    void command(const QByteArray &frame) {
        const uint8_t status = setting(frame);
        // A refused setting leaves the old frequency in place. For d7f1433025433025, mid(2) drops
        // D7 F1 and keeps 433025433025, which the next frequency query returns.
        if (status == protocol::kFrequencySet)
            frequency = frame.mid(2);
        answer(QByteArray::fromHex("d7") + char(status));
    }
};

// The values FakeModule starts with, in the text form the watch gives them; a change on one side
// needs the same change on the other.
ModuleProfile simProfile() {
    return {QStringLiteral("433000,433000"), QStringLiteral("1234"), QStringLiteral("5678"),
            QStringLiteral("SIM-1.00")};
}

} // namespace

// Module profiles: their file, the D7 F1 frame of a frequency, the reply watch, and applying
// one to a module that agrees, is set, refuses or says nothing.
class ModuleProfileTest : public QObject {
    Q_OBJECT

private slots:
    void fileKeepsEveryField() {
        WorkingFolder folder;
        const QString path = folder.filePath(QStringLiteral("方案.json"));
        // No value means that saving worked; loading and parsing instead give either a profile or
        // a QString.
        QCOMPARE(saveprofile(path, simProfile()), std::nullopt);
        const auto loaded = loadprofile(path);
        QVERIFY(std::holds_alternative<ModuleProfile>(loaded));
        QCOMPARE(std::get<ModuleProfile>(loaded), simProfile());
        // Well-formed JSON that makes no valid profile and text that is not complete JSON both end
        // in the QString alternative.
        QVERIFY(std::holds_alternative<QString>(parseprofile(R"({"frequency": "433 MHz"})")));
        QVERIFY(std::holds_alternative<QString>(parseprofile("[")));
    }

    void setFrequencyFrame_data() {
        QTest::addColumn<QString>("frequency");
        // The comma goes and every two digits become one byte, so 433025,433025 turns into 43 30
        // 25 43 30 25 behind D7 F1.
        QTest::addColumn<QByteArray>("frame"); // empty: none
        QTest::newRow("d7f1433025433025")
            << "433025,433025" << QByteArray::fromHex("d7f1433025433025");
        QTest::newRow("d7f1433000470000")
            << "433000,470000" << QByteArray::fromHex("d7f1433000470000");
        QTest::newRow("no comma") << "433025433025" << QByteArray();
        // 2A would pass as a hex byte, but a frequency may hold decimal digits only.
        QTest::newRow("hex letters") << "43302A,433025" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void setFrequencyFrame() {
        QFETCH(QString, frequency);
        QFETCH(QByteArray, frame);
        const auto made = setfrequencyframe(frequency);
        QCOMPARE(made.value_or(QByteArray()), frame);
    }

    // Frames as the module sends them, in pieces, with DSR; a byte without DSR cuts a frame.
    void replyWatchReadsFrames() {
        ReplyWatch watch;
        QSignalSpy answered(&watch, &ReplyWatch::answered);
        QSignalSpy statuses(&watch, &ReplyWatch::status);
        watch.feed(QByteArray::fromHex("d7ef4330"), true);
        // The first four bytes complete the six-byte frequency begun above; the D7 FA behind them
        // is a status frame in the same piece.
        watch.feed(QByteArray::fromHex("00433000d7fa"), true);
        watch.feed(QByteArray::fromHex("d7f412"), true);
        watch.feed("x", false);
        // The cut frame had one of its two address bytes, 12. The 34 here must not complete it to
        // 1234; the watch skips it and reads the whole frame that follows as 1235.
        watch.feed(QByteArray::fromHex("34d7f41235"), true);
        watch.feed(QByteArray::fromHex("d7ec") + "SIM-1.00", true);
        QCOMPARE(answered.size(), 3);
        QCOMPARE(answered[0][1].toString(), QStringLiteral("433000,433000"));
        QCOMPARE(answered[1][1].toString(), QStringLiteral("1235"));
        QCOMPARE(answered[2][1].toString(), QStringLiteral("SIM-1.00"));
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0][0].value<uint8_t>(), protocol::kFrequencySet);
    }

    // The module starts with 433000,433000 and 1234. A differing frequency is sent to it, while a
    // differing identity is only reported. After a refusal the old frequency is what gets read
    // back.
    void apply_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<int>("refuse"); // the status a setting gets
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("after");
        QTest::newRow("agrees") << "433000,433000"
                                << "1234" << int(protocol::kFrequencySet) << false
                                << QStringList{"一致", "一致", "一致", "一致"} << "433000,433000";
        QTest::newRow("d7f1433025433025 set")
            << "433025,433025"
            << "1234" << int(protocol::kFrequencySet) << false
            << QStringList{"已设置", "一致", "一致", "一致"} << "433025,433025";
        QTest::newRow("d7ff out of range")
            << "490000,490000"
            << "1234" << int(protocol::kOutOfRange) << false
            << QStringList{"不符：设置频率超出范围！", "一致", "一致", "一致"} << "433000,433000";
        QTest::newRow("d7f7 pll") << "433010,433010"
                                  << "1234" << int(protocol::kPllUnlocked) << false
                                  << QStringList{"不符：锁相环无法锁定！", "一致", "一致", "一致"}
                                  << "433000,433000";
        QTest::newRow("another identity")
            << "433000,433000"
            << "1235" << int(protocol::kFrequencySet) << false
            << QStringList{"一致", "不符：模块为 1234", "一致", "一致"} << "433000,433000";
        // The first query already goes unanswered, so the frequency counts as differing and the
        // setting is still tried; hence its text speaks of the setting and the others of a plain
        // answer.
        QTest::newRow("no answer")
            << "433025,433025"
            << "1234" << int(protocol::kFrequencySet) << true
            << QStringList{"不符：设置频率没有应答（100 ms 内）", "不符：没有应答（100 ms 内）",
                           "不符：没有应答（100 ms 内）", "不符：没有应答（100 ms 内）"}
            << "";
    }
    void apply() {
        QFETCH(QString, frequency);
        QFETCH(QString, identity);
        QFETCH(int, refuse);
        QFETCH(bool, silent);
        QFETCH(QStringList, results);
        QFETCH(QString, after);
        ReplyWatch watch;
        FakeModule module;
        module.watch = &watch;
        module.silent = silent;
        module.setting = [refuse](const QByteArray &) { return uint8_t(refuse); };
        QList<uint8_t> asked;
        QList<QByteArray> commands;
        // The callbacks hold module, asked and commands by reference; these are declared before
        // run and so outlive it.
        ProfileApply run(
            watch,
            [&](uint8_t code) {
                asked << code;
                module.query(code);
            },
            [&](const QByteArray &frame) {
                commands << frame;
                module.command(frame);
            });
        // The texts of the "no answer" row quote this number, so both change together. Its six
        // unanswered exchanges take about 600 ms, well within the five seconds QTRY_COMPARE waits
        // by default.
        run.setReplyMs(100);
        QSignalSpy finished(&run, &ProfileApply::finished);
        ModuleProfile wanted = simProfile();
        wanted.frequency = frequency;
        wanted.identity = identity;
        run.apply(wanted);
        QTRY_COMPARE(finished.size(), 1);
        QStringList shown;
        for (const FieldCheck &check : run.checks())
            shown << check.text();
        QCOMPARE(shown, results);
        QCOMPARE(run.after().frequency, after);
        // The frequency first, then the setting only where it differed, then every field.
        const QList<uint8_t> readBack{protocol::kFrequency, protocol::kIdentityAddress,
                                      protocol::kDestinationAddress, protocol::kVersion};
        // Five queries in each row, even when the module refuses or stays silent: one before the
        // setting and four after it.
        QCOMPARE(asked, QList<uint8_t>{protocol::kFrequency} + readBack);
        QCOMPARE(commands.size(), frequency == "433000,433000" ? 0 : 1);
        if (!silent)
            QCOMPARE(run.before().frequency, QStringLiteral("433000,433000"));
    }

    void readGivesTheModulesValues() {
        ReplyWatch watch;
        FakeModule module;
        module.watch = &watch;
        ProfileApply run(
            watch, [&](uint8_t code) { module.query(code); }, [](const QByteArray &) {});
        QSignalSpy finished(&run, &ProfileApply::finished);
        run.read();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(run.answeredAll());
        QCOMPARE(run.after(), simProfile());
        // Nothing is set during a plain read, so both sides hold the same values.
        QCOMPARE(run.before(), simProfile());
    }
};

// A QCoreApplication is enough here; it supplies the event loop that FakeModule's timers need.
QTEST_GUILESS_MAIN(ModuleProfileTest)
#include "tst_moduleprofile.moc"
