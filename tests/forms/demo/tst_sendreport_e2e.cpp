#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/freshtool.h"
#include "support/modulerecord.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/sendreports.h"
#include "support/testports.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

constexpr int kPayload = 3000; // 25 s at 1200 baud

QStringList logLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << line.section(u' ', 2); // without the time
    return lines;
}

// The payload bytes the log's 发数据 lines hold, in order.
QByteArray loggedPayload(const QStringList &lines) {
    QByteArray bytes;
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("发数据 ")))
            bytes += QByteArray::fromHex(line.section(u' ', 2, 2).remove(u':').toLatin1());
    return bytes;
}

qsizetype lastIndexStarting(const QStringList &lines, const QString &start) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

} // namespace

// A long send on the simulated module at 1200 baud, stopped or cut part way: what the tool
// counts, says and logs is what went out, as the module itself recorded it.
class SendReportE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    demo &main() { return demo::instance(); }
    std::unique_ptr<ModuleRecord> m_module;
    QString logPath() const { return m_tool->folder().filePath(QStringLiteral("session.log")); }

    // The window shown, logging, the simulated module open at 1200 baud and its start report
    // past.
    void openModule(MessageBoxes &boxes) {
        m_module = std::make_unique<ModuleRecord>();
        installRecordedModule(2, *m_module);
        main().Show();
        QVERIFY(!main().sessionlog.start(logPath()));
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QVERIFY(boxes.waitFor(2)); // opened; the module has started
        boxes.clear();
        main().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main().window()));
    }
    // 串口配置(&P) clicked, which closes the port, and its dialog closed again.
    void openAndClosePortDialog() {
        QTimer::singleShot(500, [] {
            if (comport::instance().window())
                comport::instance().window()->close();
        });
        main().Command1_Click();
    }
    void startSend() {
        main().Text2.setText(QString(kPayload, u'p'));
        QTest::mouseClick(main().Command3.widget(), Qt::LeftButton);
        QTRY_VERIFY(m_module->takenFromTool(false).size() >= 30);
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
    }
    void cleanup() {
        main().sessionlog.stop();
        m_tool.reset();
    }

    // Progress, the stop and 发 on the simulated module, for one send and for a second send
    // clicked while the first runs.
    void stopCountsWhatWentOut_data() {
        QTest::addColumn<int>("sends");
        QTest::newRow("one send") << 1;
        QTest::newRow("a second send clicked during the first") << 2;
    }
    void stopCountsWhatWentOut() {
        QFETCH(int, sends);
        MessageBoxes boxes;
        openModule(boxes);
        startSend();
        demo &d = main();
        static const QRegularExpression running(QStringLiteral("发送 \\d+% · 剩余 \\d+ s"));
        QTRY_VERIFY(running.match(d.statusLabel.text()).hasMatch());
        QVERIFY(d.statusLine.facts().sent < quint64(kPayload) / 3);
        if (sends == 2) {
            QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
            QCOMPARE(d.statusLine.progress().total(), qint64(2 * kPayload));
            // The time left covers both sends' waiting bytes.
            QVERIFY(d.statusLine.progress().secondsLeft() > kPayload * 10 / 1200);
        }
        QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        QVERIFY(boxes.waitFor(1));
        const auto [sent, dropped] = wentAndDropped(boxes.shown().first().text);
        QVERIFY2(sent > 0, qPrintable(boxes.shown().first().text));
        QCOMPARE(sent + dropped, qint64(sends * kPayload));
        QCOMPARE(sent, qint64(m_module->takenFromTool(false).size()));
        QTRY_COMPARE(d.statusLine.facts().sent, quint64(sent));
        QTest::qWait(300);
        QCOMPARE(qint64(m_module->takenFromTool(false).size()), sent);
        QCOMPARE(d.statusLine.facts().sent, quint64(sent));

        d.sessionlog.stop();
        const QStringList lines = logLines(logPath());
        QCOMPARE(loggedPayload(lines), m_module->takenFromTool(false));
        // DTR rose on the line after the last payload byte went, and the stop has its line.
        const qsizetype lastPayload = lastIndexStarting(lines, QStringLiteral("发数据 "));
        const qsizetype raised = lastIndexStarting(lines, QStringLiteral("DTR 高"));
        QVERIFY(lastPayload > 0);
        QVERIFY2(raised > lastPayload, qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(QStringLiteral("停止发送：已发出 %1 字节，未发出的 %2 字节已丢弃。")
                                   .arg(sent)
                                   .arg(dropped)));
        QCOMPARE(boxes.shown().size(), 1);
    }

    // Opening the port dialog during a send closes the port: the user is told once what went
    // and what was dropped, and 发 holds what went out.
    void portDialogCutIsToldOnce() {
        MessageBoxes boxes;
        openModule(boxes);
        startSend();
        demo &d = main();
        openAndClosePortDialog();
        QCOMPARE(boxes.shown().size(), 1);
        const auto [sent, dropped] = wentAndDropped(boxes.shown().first().text);
        QVERIFY2(sent > 0, qPrintable(boxes.shown().first().text));
        QCOMPARE(sent + dropped, qint64(kPayload));
        QCOMPARE(sent, qint64(m_module->takenFromTool(false).size()));
        QTRY_COMPARE(d.statusLine.facts().sent, quint64(sent));
        QVERIFY(!d.statusLine.isSending());
        d.sessionlog.stop();
        const QStringList lines = logLines(logPath());
        QCOMPARE(loggedPayload(lines), m_module->takenFromTool(false));
        QVERIFY(lines.contains(QStringLiteral("发送中断：已发出 %1 字节，未发出的 %2 字节已丢弃。")
                                   .arg(sent)
                                   .arg(dropped)));
        QCOMPARE(boxes.shown().size(), 1);
    }

    // A send with nothing left at the device but the rest of a file still to be read (as a
    // file send is between its chunks), cut by the port dialog: the whole rest is told, in the
    // one box, whichever of the port's handlers was bound first.
    void portDialogCutOfWhatWasAwaitedIsTold_data() {
        QTest::addColumn<bool>("statusLineLast");
        QTest::newRow("as bound") << false;
        QTest::newRow("the status line's handler bound after the window's") << true;
    }
    void portDialogCutOfWhatWasAwaitedIsTold() {
        QFETCH(bool, statusLineLast);
        MessageBoxes boxes;
        openModule(boxes);
        demo &d = main();
        if (statusLineLast) {
            QVERIFY(QObject::disconnect(&d.MSComm1, &MSComm::portClosed, &d.statusLine, nullptr));
            QObject::connect(&d.MSComm1, &MSComm::portClosed, &d.statusLine,
                             &StatusLine::portEnded);
        }
        d.statusLine.awaitPayload(kPayload);
        QVERIFY(d.statusLine.isSending());
        QCOMPARE(d.MSComm1.pendingOutput(), qint64(0));
        openAndClosePortDialog();
        QCOMPARE(boxes.texts(),
                 QStringList{
                     QStringLiteral("正在进行的发送已中断：已发出 0 字节，未发出的 %1 字节已丢弃。")
                         .arg(kPayload)});
        QVERIFY(!d.statusLine.isSending());
        d.sessionlog.stop();
        QCOMPARE(logLines(logPath())
                     .filter(QStringLiteral("发送中断：已发出 0 字节，未发出的 %1 字节已丢弃。")
                                 .arg(kPayload))
                     .size(),
                 1);
    }

    // Closing the main window during a send asks first; 取消, the default, keeps it sending.
    void closingDuringASendAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("取消") << QStringLiteral("取消");
        QTest::newRow("确定") << QStringLiteral("确定");
    }
    void closingDuringASendAsks() {
        QFETCH(QString, answer);
        MessageBoxes boxes;
        openModule(boxes);
        startSend();
        demo &d = main();
        boxes.setAnswer(answer);
        d.window()->close();
        QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'|')));
        const MessageBoxes::Shown &asked = boxes.shown().first();
        QCOMPARE(asked.buttons.size(), 2);
        QVERIFY(asked.buttons.contains(QStringLiteral("确定")));
        QVERIFY(asked.buttons.contains(QStringLiteral("取消")));
        QCOMPARE(asked.defaultButton, QStringLiteral("取消"));
        QVERIFY2(asked.text.contains(QStringLiteral("未发出")), qPrintable(asked.text));
        if (answer == QStringLiteral("取消")) {
            QVERIFY(d.isLoaded());
            QVERIFY(d.MSComm1.PortOpen());
            QVERIFY(d.statusLine.isSending());
            const qsizetype taken = m_module->takenFromTool(false).size();
            QTRY_VERIFY(m_module->takenFromTool(false).size() > taken);
            return;
        }
        QVERIFY(!d.isLoaded());
        const qsizetype taken = m_module->takenFromTool(false).size();
        QVERIFY(taken < kPayload);
        d.sessionlog.stop();
        const QStringList lines = logLines(logPath());
        QCOMPARE(loggedPayload(lines), m_module->takenFromTool(false));
        QVERIFY(lines.contains(
            QStringLiteral("关闭窗口，发送中断：已发出 %1 字节，未发出的 %2 字节已丢弃。")
                .arg(taken)
                .arg(kPayload - taken)));
        QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'|')));
    }

    // A refused opening is logged with what was asked for and why.
    void failedOpensAreLogged_data() {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("port");
        QTest::newRow("a bad baud text") << QStringLiteral("12x00") << QStringLiteral("2");
        QTest::newRow("a number that reaches nothing")
            << QStringLiteral("1200") << QStringLiteral("9");
    }
    void failedOpensAreLogged() {
        QFETCH(QString, baud);
        QFETCH(QString, port);
        MessageBoxes boxes;
        main().Show();
        QVERIFY(!main().sessionlog.start(logPath()));
        QVERIFY(!main().opencomport(baud, port));
        QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'|')));
        main().sessionlog.stop();
        const QStringList lines = logLines(logPath());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("串口打开失败 波特率“%1” 串口编号“%2”：%3")
                               .arg(baud, port, boxes.shown().first().text));
    }

    // A pseudo-terminal has no modem lines: the log says so when the port opens and logs no
    // DTR that does not exist.
    void noDtrLinesWithoutModemLines() {
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry::instance().map(2, pty.slavePath());
        MessageBoxes boxes;
        main().Show();
        QVERIFY(!main().sessionlog.start(logPath()));
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        main().Text2.setText(QStringLiteral("AB"));
        main().Command3_Click();
        QCOMPARE(pty.read(2), QByteArray("AB"));
        QTRY_COMPARE(main().statusLine.facts().sent, quint64(2));
        main().sessionlog.stop();
        const QStringList lines = logLines(logPath());
        QCOMPARE(lines.value(1),
                 QStringLiteral("串口打开 COM2 %1 1200,n,8,1 DTR 无 DSR 无").arg(pty.slavePath()));
        QCOMPARE(lines.filter(QStringLiteral("DTR 高")), QStringList());
        QCOMPARE(lines.filter(QStringLiteral("DTR 低")), QStringList());
        QCOMPARE(loggedPayload(lines), QByteArray("AB"));
    }
};

QTEST_MAIN(SendReportE2e)
#include "tst_sendreport_e2e.moc"
