/*
 * Checks the stored command list in two parts: saving, loading and parsing its JSON file, and
 * sending its items one after another. The file functions return either the list or a text naming
 * the problem. The run is given two callbacks, one that sends and one that tells whether sending
 * is still under way, so the tests play the port with plain variables and step the run through the
 * event loop.
 */
#include "forms/demo/logic/commandlist.h"
#include "forms/demo/logic/commandlistrun.h"
#include "support/workingfolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(StoredSend)

namespace {

// The flags and waits differ between items, so a field that is lost or swapped on the way through
// the file shows up. The second content ends in a line break, which JSON has to escape and
// restore.
const QList<StoredSend> kList{
    {QStringLiteral("读频率"), QStringLiteral("D7:EF:"), true, true, 500},
    {QStringLiteral("问候"), QStringLiteral("你好\r\n"), false, false, 0},
    {QStringLiteral("探测包"), QStringLiteral("55:AA:"), true, false, 2000},
};

} // namespace

// The command list's file and its run in order on the real event loop.
class CommandListTest : public QObject {
    Q_OBJECT

private slots:
    void fileKeepsEveryField() {
        WorkingFolder folder;
        const QString path = folder.filePath(QStringLiteral("命令列表.json"));
        QCOMPARE(savecommandlist(path, kList), std::nullopt);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\"读频率\"")); // UTF-8 as it stands, not escaped
        const auto loaded = loadcommandlist(path);
        QVERIFY(std::holds_alternative<QList<StoredSend>>(loaded));
        QCOMPARE(std::get<QList<StoredSend>>(loaded), kList);
    }

    // Messages count items from 1. In the last row the first item has only a name and passes, so
    // the complaint is about item 2.
    void badFilesAreTold_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not JSON") << QByteArray(R"({"commands": [)")
                                  << QStringLiteral("不是有效的 JSON");
        QTest::newRow("no list") << QByteArray(R"({"cmds": []})")
                                 << QStringLiteral("没有 \"commands\" 列表");
        QTest::newRow("no name") << QByteArray(R"({"commands": [{"content": "AB"}]})")
                                 << QStringLiteral("第 1 项没有名称");
        QTest::newRow("negative wait")
            << QByteArray(R"({"commands": [{"name": "a"}, {"name": "b", "waitMs": -1}]})")
            << QStringLiteral("第 2 项的等待时间");
    }
    void badFilesAreTold() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const auto parsed = parsecommandlist(bytes);
        QVERIFY(std::holds_alternative<QString>(parsed));
        // Only the part that tells the problem is compared; the message may say more around it.
        QVERIFY2(std::get<QString>(parsed).contains(problem),
                 qPrintable(std::get<QString>(parsed)));
    }

    void missingFileIsTold() {
        const auto loaded = loadcommandlist(QStringLiteral("/nonexistent/命令列表.json"));
        QVERIFY(std::holds_alternative<QString>(loaded));
        QVERIFY(std::get<QString>(loaded).startsWith(QStringLiteral("无法读取命令列表文件")));
    }

    // Each send waits for the one before: until it has gone out, and where it waits for an
    // answer, until one comes or the wait is over.
    void runsInOrderWaitingForAnswers() {
        QList<QString> sent;
        bool sending = false;
        // The first callback returns whether the send was accepted, the second whether it is still
        // going out. The test ends a send by setting sending to false.
        CommandListRun run(
            [&](const StoredSend &send) {
                sent << send.name;
                sending = true;
                return true;
            },
            [&] { return sending; });
        QSignalSpy done(&run, &CommandListRun::done);
        QSignalSpy finished(&run, &CommandListRun::finished);
        const QList<StoredSend> list{
            {QStringLiteral("a"), QStringLiteral("A"), false, false, 0},
            {QStringLiteral("answered"), QStringLiteral("D7:EF:"), true, true, 5000},
            {QStringLiteral("unanswered"), QStringLiteral("D7:EC:"), true, true, 50},
        };
        run.start(list);
        // The first item goes out within start itself, before the event loop runs.
        QCOMPARE(sent, QList<QString>{QStringLiteral("a")});
        // Three intervals give the run several chances to go on too early; the count must not
        // change.
        QTest::qWait(3 * CommandListRun::kLookMs);
        QCOMPARE(sent.size(), 1); // still going out
        sending = false;
        QTRY_COMPARE(sent.size(), 2);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][1].toString(), QStringLiteral("已发送"));
        sending = false;
        QTest::qWait(3 * CommandListRun::kLookMs);
        QCOMPARE(sent.size(), 2); // waits for its answer
        // Payload (an echo) is no answer to a command; a reply is.
        run.arrived(false);
        QTest::qWait(3 * CommandListRun::kLookMs);
        QCOMPARE(sent.size(), 2);
        run.arrived(true);
        QTRY_COMPARE(sent.size(), 3);
        // The rest of the text holds the measured time, which varies, so only its beginning is
        // compared.
        QVERIFY2(done[1][1].toString().startsWith(QStringLiteral("有应答（")),
                 qPrintable(done[1][1].toString()));
        // No answer is given to the third item, so its wait of 50 ms has to run out before the run
        // finishes.
        sending = false;
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(done[2][1].toString(), QStringLiteral("无应答（等待 50 ms）"));
        QCOMPARE(finished[0][0].toString(), QStringLiteral("依次发送完成：3 项"));
        QVERIFY(!run.running());
    }

    void stoppedOrPortClosed() {
        bool open = true;
        CommandListRun run([&](const StoredSend &) { return open; }, [] { return false; });
        QSignalSpy finished(&run, &CommandListRun::finished);
        run.start(kList);
        QVERIFY(run.running());
        run.stop();
        QVERIFY(!run.running());
        QCOMPARE(finished.size(), 1);
        // The first item had been sent but was still waiting for its answer, so it doesn't count
        // as done: 0 of 3.
        QCOMPARE(finished[0][0].toString(), QStringLiteral("依次发送已停止：0/3"));
        // From here the send callback returns false, which ends the run inside start. The same
        // object is used again, so a stopped run can be started anew.
        open = false;
        run.start(kList);
        QVERIFY(!run.running());
        QCOMPARE(finished[1][0].toString(), QStringLiteral("依次发送已停止：串口没有打开"));
    }
};

// No widgets are used, so a QCoreApplication is enough: it runs the timers and needs no display.
QTEST_GUILESS_MAIN(CommandListTest)
#include "tst_commandlist.moc"
