#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/freshtool.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"
#include "support/virtualuart.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

constexpr int kPayload = 100'000;

QString filler(int count) {
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + i % 43);
    return text;
}

} // namespace

// A long send stopped part way, against a far end that takes the bytes off the line at the pace
// of 1200 baud (a virtual UART on a real pseudo-terminal, with modem lines).
class SendStopVuart : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;

    demo &main() { return demo::instance(); }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
    }
    void cleanup() { m_tool.reset(); }

    // Also with a driver that holds bytes beyond its output queue (a USB adapter's buffer): what
    // the queue no longer counts is not out yet, as the line's pace shows, until the stop; then
    // those bytes go out all the same (the flush cannot reach them) and count as sent.
    void stopDropsTheRestAndRaisesDtr_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<int>("hiddenBytes");
        QTest::newRow("Esc") << false << 0;
        QTest::newRow("停止发送 in the send area's menu") << true << 0;
        QTest::newRow("Esc, 256 bytes in the adapter") << false << 256;
    }
    void stopDropsTheRestAndRaisesDtr() {
        QFETCH(bool, byMenu);
        QFETCH(int, hiddenBytes);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver({.hiddenBytes = hiddenBytes});
        PortRegistry::instance().map(2, uart.devicePath());
        MessageBoxes boxes;
        demo &d = main();
        d.Show();
        const QString log = m_tool->folder().filePath(QStringLiteral("session.log"));
        QVERIFY(!d.sessionlog.start(log));
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        boxes.clear();
        // The opening's message box has closed; the main window is the active one again.
        d.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window()));
        QVERIFY(uart.dtr());

        // With no send running, Esc is the send area's key as before: nothing stops, nothing
        // is said.
        d.Text2.setText(filler(kPayload));
        QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(boxes.shown().isEmpty());
        QCOMPARE(d.Text2.textLength(), kPayload);

        QElapsedTimer sinceClick;
        sinceClick.start();
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QVERIFY(uart.waitTaken(30, 5000));
        QVERIFY(d.statusLine.isSending());
        QVERIFY(!uart.dtr()); // the payload is still going out
        QTRY_VERIFY(d.statusLine.text().contains(QStringLiteral("发送 0% · 剩余 ")));
        QCOMPARE(d.statusLabel.text(), d.statusLine.text());
        // Sent counts what has gone out on the line, not what waits for it, in the adapter too.
        QVERIFY(d.statusLine.facts().sent < quint64(kPayload) / 10);
        // No more than the line can have carried since the click (120 bytes a second), however
        // few of them the driver's queue still counts.
        QTest::qWait(StatusLine::kCountsIntervalMs * 2);
        QVERIFY2(d.statusLine.facts().sent <= quint64(sinceClick.elapsed() * 1200 / 10'000 + 1),
                 qPrintable(QStringLiteral("发 %1 after %2 ms")
                                .arg(d.statusLine.facts().sent)
                                .arg(sinceClick.elapsed())));

        if (byMenu) {
            QWidget *area = qobject_cast<QAbstractScrollArea *>(d.Text2.widget())->viewport();
            QStringList entries;
            QTimer::singleShot(50, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction *action : menu->actions()) {
                    entries << action->text();
                    if (action->text() == QStringLiteral("停止发送"))
                        menu->setActiveAction(action);
                }
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                    area->mapToGlobal(QPoint(20, 20)));
            QApplication::sendEvent(area, &event);
            QVERIFY(entries.contains(QStringLiteral("停止发送")));
        } else {
            QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        }
        QVERIFY(boxes.waitFor(1));
        static const QRegularExpression said(
            QStringLiteral("^已停止发送：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。$"));
        const QRegularExpressionMatch match = said.match(boxes.shown().first().text);
        QVERIFY2(match.hasMatch(), qPrintable(boxes.shown().first().text));
        const qint64 sent = match.captured(1).toLongLong();
        const qint64 dropped = match.captured(2).toLongLong();
        QCOMPARE(sent + dropped, qint64(kPayload));
        QVERIFY(dropped > kPayload / 2);
        QVERIFY(!d.statusLine.isSending());

        // What the far end takes in all is what the tool says went out, in order, all with DTR
        // low (and at most the one byte that was on its way out of the line at the moment of the
        // drop, as a UART's shift register holds it); then, as at the end of a send, DTR is
        // raised.
        QTRY_VERIFY(uart.dtr());
        QTest::qWait(100);
        const qint64 far = uart.bytesTaken();
        QVERIFY2(far == sent || far == sent + 1,
                 qPrintable(QStringLiteral("%1 taken, %2 said").arg(far).arg(sent)));
        QCOMPARE(uart.taken(), filler(static_cast<int>(far)).toLatin1());
        QCOMPARE(uart.takenWithDtr(true), QByteArray());
        QTRY_VERIFY(!d.statusLine.text().contains(QStringLiteral("剩余")));
        QCOMPARE(d.statusLine.facts().sent, quint64(sent));

        // The port goes on as before: the next send goes out whole.
        d.Text2.setText(QStringLiteral("AB"));
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QVERIFY(uart.waitTaken(far + 2, 5000));
        QCOMPARE(uart.taken().right(2), QByteArray("AB"));
        QCOMPARE(boxes.shown().size(), 1);

        // The log holds what went out, as it went: DTR rose on the line after the last byte
        // before the stop, and the stop has its line with the two counts.
        QTRY_COMPARE(d.statusLine.facts().sent, quint64(sent + 2));
        d.sessionlog.stop();
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            lines << line.section(u' ', 2);
        QByteArray logged;
        qsizetype lastBeforeStop = -1;
        const qsizetype stopAt =
            lines.indexOf(QStringLiteral("停止发送：已发出 %1 字节，未发出的 %2 字节已丢弃。")
                              .arg(sent)
                              .arg(dropped));
        QVERIFY(stopAt > 0);
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QStringLiteral("发数据 "))) {
                logged += QByteArray::fromHex(lines[i].section(u' ', 2, 2).remove(u':').toLatin1());
                if (i < stopAt)
                    lastBeforeStop = i;
            }
        QCOMPARE(logged, filler(static_cast<int>(sent)).toLatin1() + "AB");
        const qsizetype raised = lines.indexOf(QStringLiteral("DTR 高"), lastBeforeStop);
        QVERIFY2(raised > lastBeforeStop && raised < stopAt, qPrintable(lines.join(u'\n')));
    }

    // The device goes away during a send: one box tells the loss and how much of the send went
    // and was dropped, 发 holds what went out, and the log has the loss stamped when it came,
    // while the box is still up. A UART taken off its bus still sends what its FIFO held, and
    // the loss counts those bytes as sent, as a stop does.
    void deviceLostDuringASend_data() {
        QTest::addColumn<int>("hiddenBytes");
        QTest::addColumn<bool>("fifoGoesOut");
        QTest::newRow("adapter unplugged") << 0 << false;
        QTest::newRow("16550 off its bus, its FIFO sent") << 16 << true;
    }
    void deviceLostDuringASend() {
        QFETCH(int, hiddenBytes);
        QFETCH(bool, fifoGoesOut);
        VirtualUart uart(1200);
        QVERIFY(uart.isValid());
        uart.setDriver({.hiddenBytes = hiddenBytes});
        PortRegistry::instance().map(2, uart.devicePath());
        MessageBoxes boxes;
        demo &d = main();
        d.Show();
        const QString log = m_tool->folder().filePath(QStringLiteral("session.log"));
        QVERIFY(!d.sessionlog.start(log));
        QVERIFY(d.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        boxes.clear();
        d.Text2.setText(filler(kPayload));
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        QVERIFY(uart.waitTaken(30, 5000));
        QStringList loggedWhileShown;
        boxes.setAnswerAfter(SessionLog::kFlushMs + 500);
        boxes.setWhileShown([&](const MessageBoxes::Shown &) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                loggedWhileShown = QString::fromUtf8(file.readAll()).split(u'\n');
        });
        uart.unplug(fifoGoesOut);
        QVERIFY(boxes.waitFor(1));
        QTRY_VERIFY(!loggedWhileShown.isEmpty());
        const QString text = boxes.shown().first().text;
        QVERIFY2(text.contains(QStringLiteral("已断开")), qPrintable(text));
        static const QRegularExpression said(QStringLiteral(
            "正在进行的发送已中断：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。"));
        const QRegularExpressionMatch match = said.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const qint64 sent = match.captured(1).toLongLong();
        QCOMPARE(sent + match.captured(2).toLongLong(), qint64(kPayload));
        QVERIFY(sent < kPayload / 2);
        QVERIFY2(sent <= uart.bytesTaken() && uart.bytesTaken() <= sent + 64,
                 qPrintable(QStringLiteral("%1 taken, %2 said").arg(uart.bytesTaken()).arg(sent)));
        // The driver's count at the loss: what reached the far end, FIFO and all.
        if (fifoGoesOut)
            QCOMPARE(sent, qint64(uart.bytesTaken()));
        QCOMPARE(d.statusLine.facts().sent, quint64(sent));
        QVERIFY(!d.statusLine.isSending());
        // Written while the box was up, stamped within the loss's second or the next.
        const QStringList lost = loggedWhileShown.filter(QStringLiteral(" 串口断开 COM2"));
        QCOMPARE(lost.size(), 1);
        QVERIFY(
            loggedWhileShown.filter(QStringLiteral(" 发送中断：已发出 %1 字节").arg(sent)).size() ==
            1);
        const QDateTime stamped =
            QDateTime::fromString(lost.first().left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(stamped.isValid());
        QVERIFY2(stamped.msecsTo(QDateTime::currentDateTime()) >= SessionLog::kFlushMs,
                 qPrintable(lost.first()));
        QTRY_COMPARE(boxes.shown().size(), 1);
        QTest::qWait(SessionLog::kFlushMs);
        QCOMPARE(boxes.shown().size(), 1);
        d.sessionlog.stop();
    }
};

QTEST_MAIN(SendStopVuart)
#include "tst_sendstop_vuart_pty.moc"
