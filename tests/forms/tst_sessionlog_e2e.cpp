/*
 * Drives the tool's windows against a simulated module that records each byte it takes and hands
 * over, then compares those records with the session log on disk. One test runs a mixed session of
 * text, hex data and commands; the other sends a series of queries and checks the order of the
 * lines. Both follow the same order: reset, install the module, start the log, open the port,
 * work, close the port, stop the log, read the file. Starting the log first and stopping it last
 * is what puts the port's opening and closing in it.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/formtesting.h"
#include "support/modulerecord.h"
#include "support/msgboxes.h"
#include "support/testports.h"

#include <QtTest>
#include <map>
#include <memory>

using formtesting::whileModal;

namespace {

// The bytes of the log's traffic lines, by the line's kind word.
std::map<QString, QByteArray> loggedBytes(const QString &path, QStringList *events) {
    // A file that can't be opened gives an empty map, and the callers' at() then throws instead of
    // comparing empty bytes.
    std::map<QString, QByteArray> bytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return bytes;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Words 0 and 1 stand before the kind, 3 is the byte count and 4 the hex groups. value()
        // gives an empty string where a line is too short, so odd lines do no harm here.
        const QStringList words = line.split(u' ');
        const QString kind = words.value(2);
        // Traffic kinds are three characters long, such as 收应答. Events like 记录开始 or DTR fail one
        // of the two conditions and keep their order in the list.
        if (kind.size() == 3 && (kind.startsWith(u'发') || kind.startsWith(u'收'))) {
            const QString groups = words.value(4);
            // Each byte takes three characters, colon included: "D7:FD:" has size 6, so i is 0 and
            // 3. The bound also admits a last pair without its colon.
            for (qsizetype i = 0; i + 2 < groups.size() + 1; i += 3)
                bytes[kind] += QByteArray::fromHex(groups.mid(i, 2).toLatin1());
            // A count that disagrees with the groups adds a marker to the bytes, which makes the
            // caller's comparison fail.
            if (groups.size() != 3 * qsizetype{words.value(3).toInt()})
                bytes[kind] += "<count differs>";
        } else {
            *events << line.section(u' ', 2);
        }
    }
    return bytes;
}

} // namespace

// A whole session through the simulated module, logged: the log holds exactly the bytes that
// went each way, as the module itself recorded them, and the status line counts them.
class SessionLogE2e : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, also when a check has returned
    // early.
    void cleanup() { resetTool(); }

    void sessionThroughTheSimulatedModule() {
        resetTool();
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        ModuleRecord sim;
        // The number must match the port opened below, and the module must be in place before
        // that.
        installRecordedModule(2, sim);
        MessageBoxes boxes;
        demo &main = demo::instance();
        main.Show();
        const QString path = dir.filePath(QStringLiteral("session.log"));
        QVERIFY(!main.sessionlog.start(path));
        QVERIFY(main.opencomport(QStringLiteral("19200"), QStringLiteral("2")));
        QVERIFY(boxes.waitFor(2)); // opened; the module has started

        // The text goes out as 12 bytes: 6 for "Hello ", 4 for the two Chinese characters and 2
        // for the line end.
        main.Text2.setText(QStringLiteral("Hello 中文\r\n"));
        main.Command3.Click();
        QTRY_VERIFY(main.Text1.Text().endsWith(QStringLiteral("Hello 中文\r\n")));
        // From here Text2 is read as hex, so the next send is three bytes and not nine characters.
        main.Check1.setValue(1);
        main.Text2.setText(QStringLiteral("00:FF:7F:"));
        main.Command3.Click();
        QTRY_COMPARE(main.statusLine.facts().received, quint64(12 + 3));
        QVERIFY(whileModal(
            command::instance(), [&] { main.Command2_Click(); },
            [] {
                command &w = command::instance();
                for (const char *keys : {"D7F4", "D733"}) {
                    w.Text1.setText(QString());
                    QTest::keyClicks(w.Text1.widget(), QString::fromLatin1(keys));
                    QTest::keyClick(w.Text1.widget(), Qt::Key_Return);
                    // The wait keeps the event loop running, so a reply can come in before the box
                    // is cleared for the next command.
                    QTest::qWait(200);
                }
                QTRY_COMPARE(w.Text2.Text(), QStringLiteral("D7:15:33:"));
            }));
        // Closing the port waits for the reply state to return to 0.
        QTRY_COMPARE(main.vars.replystate, int16_t(0));
        main.MSComm1.setPortOpen(false);
        main.sessionlog.stop();

        QStringList events;
        const auto logged = loggedBytes(path, &events);
        // The argument picks the stream: false for data, true for commands and replies.
        QVERIFY(!sim.takenFromTool(false).isEmpty());
        QVERIFY(!sim.handedToTool(true).isEmpty());
        QCOMPARE(logged.at(QStringLiteral("发数据")), sim.takenFromTool(false));
        QCOMPARE(logged.at(QStringLiteral("发命令")), sim.takenFromTool(true));
        QCOMPARE(logged.at(QStringLiteral("收数据")), sim.handedToTool(false));
        QCOMPARE(logged.at(QStringLiteral("收应答")), sim.handedToTool(true));
        // Fixed bytes as well as the module's record, so that log and record can't agree on the
        // wrong content.
        QCOMPARE(sim.takenFromTool(false),
                 QByteArray("Hello \xD6\xD0\xCE\xC4\r\n") + QByteArray::fromHex("00ff7f"));
        QCOMPARE(sim.takenFromTool(true), QByteArray::fromHex("d7f4d733"));
        // The list is compared whole, so an extra, missing or swapped event fails.
        QCOMPARE(events,
                 (QStringList{QStringLiteral("记录开始"),
                              QStringLiteral("串口打开 COM2 sim 19200,n,8,1 DTR 高"),
                              QStringLiteral("DTR 低"), QStringLiteral("DTR 高"),
                              QStringLiteral("DTR 低"), QStringLiteral("DTR 高"),
                              QStringLiteral("串口关闭 COM2"), QStringLiteral("记录结束")}));

        // The status line counted the same session: payload both ways, and the replies parsed
        // (the start report, the address, the unknown code).
        const StatusFacts &facts = main.statusLine.facts();
        // Only the 15 data bytes count as sent; the four command bytes don't.
        QCOMPARE(facts.sent, quint64(sim.takenFromTool(false).size()));
        QCOMPARE(facts.received, quint64(sim.handedToTool(false).size()));
        QCOMPARE(facts.replies, quint64(3));
        QTRY_VERIFY(
            main.statusLabel.text().startsWith(QStringLiteral("未打开 · 收 15 · 发 15 · 应答 3")));
    }

    // Queries one after another in the parameter window: each reply comes after its command on
    // the line, whole, so the log has each command then its reply, never a reply split around the
    // next command.
    void repliesFollowTheirCommands_data() {
        // At 10 bits a byte, an eight-byte reply takes about 67 ms at 1200 baud and about 4 ms at
        // 19200.
        QTest::addColumn<QString>("baud");
        QTest::newRow("1200") << QStringLiteral("1200");
        QTest::newRow("19200") << QStringLiteral("19200");
    }
    void repliesFollowTheirCommands() {
        QFETCH(QString, baud);
        resetTool();
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        ModuleRecord sim;
        installRecordedModule(2, sim);
        MessageBoxes boxes;
        demo &main = demo::instance();
        main.Show();
        const QString path = dir.filePath(QStringLiteral("session.log"));
        QVERIFY(!main.sessionlog.start(path));
        QVERIFY(main.opencomport(baud, QStringLiteral("2")));
        QVERIFY(boxes.waitFor(2)); // opened; the module has started
        constexpr int kQueries = 5;
        QVERIFY(whileModal(
            mulesets::instance(), [&] { main.Command4_Click(); },
            [] {
                mulesets &w = mulesets::instance();
                for (int i = 0; i < kQueries; ++i) {
                    // Cleared so that the wait below sees this query's answer and not the text
                    // left by the one before.
                    w.Text1.setText(QString());
                    w.Command1_Click(); // 频率(&F)
                    QTRY_COMPARE(w.Text1.Text(), QStringLiteral("433000,433000"));
                }
            }));
        main.MSComm1.setPortOpen(false);
        main.sessionlog.stop();

        QStringList traffic;
        QStringList events;
        loggedBytes(path, &events);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is read again because the map joins all bytes of a kind and loses the order
        // between kinds.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString kind = line.section(u' ', 2, 2);
            if (kind == QStringLiteral("发命令") || kind == QStringLiteral("收应答"))
                traffic << line.section(u' ', 2, 4);
        }
        // The module's start report comes before any query.
        QStringList expected{QStringLiteral("收应答 2 D7:FD:")};
        for (int i = 0; i < kQueries; ++i)
            expected << QStringLiteral("发命令 2 D7:EF:")
                     << QStringLiteral("收应答 8 D7:EF:43:30:00:43:30:00:");
        QCOMPARE(traffic, expected);
        // The start report's 2 bytes and five replies of 8 make 42.
        QCOMPARE(sim.handedToTool(true).size(), 2 + kQueries * 8);
    }
};

// The windows need a GUI application object, which this macro creates.
QTEST_MAIN(SessionLogE2e)
#include "tst_sessionlog_e2e.moc"
