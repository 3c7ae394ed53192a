/*
 * Checks the wording for a send that was cut short. A SendProgress is brought to its end by queue,
 * advance and drop, the cause is set with expect, and cut then returns the log line and leaves a
 * report for takeReport to hand out once. Only a closed or lost port leaves such a report.
 */
#include "forms/demo/logic/sendcutreport.h"

#include <QtTest>

// Lets the enum travel through a QVariant as a test data column.
Q_DECLARE_METATYPE(SendCutReport::Cut)

// How a send cut short is told, by what cut it.
class TestSendCutReport : public QObject {
    Q_OBJECT

private slots:
    void cut_data() {
        QTest::addColumn<SendCutReport::Cut>("cause");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("report"); // for the box about the port's closing or loss
        // The null report means that takeReport must stay empty for this cause.
        QTest::newRow("stop") << SendCutReport::Cut::Stop
                              << "停止发送：已发出 4 字节，未发出的 6 字节已丢弃。" << QString();
        QTest::newRow("window closed")
            << SendCutReport::Cut::WindowClosed
            << "关闭窗口，发送中断：已发出 4 字节，未发出的 6 字节已丢弃。" << QString();
        QTest::newRow("port closed or lost")
            << SendCutReport::Cut::PortClosed << "发送中断：已发出 4 字节，未发出的 6 字节已丢弃。"
            << "正在进行的发送已中断：已发出 4 字节，未发出的 6 字节已丢弃。";
    }
    void cut() {
        QFETCH(SendCutReport::Cut, cause);
        SendProgress ended;
        // 10 bytes queued, 4 gone and 6 dropped give the 4 and 6 in the expected texts.
        ended.queue(10, 1200);
        ended.advance(4);
        ended.drop(6);
        SendCutReport cuts;
        QVERIFY(cuts.takeReport().isEmpty());
        cuts.expect(cause);
        QTEST(cuts.cut(ended), "logLine");
        QTEST(cuts.takeReport(), "report");
        // Told once.
        QVERIFY(cuts.takeReport().isEmpty());
        // Taking the report clears the text but not the cause.
        QCOMPARE(cuts.expected(), cause);
    }

    // The cause holds until it is said again: a window's close after a stop is told as such.
    void causeHoldsUntilSaid() {
        SendProgress ended;
        ended.queue(3, 1200);
        ended.drop(3);
        SendCutReport cuts;
        // PortClosed holds until a cause is set.
        QCOMPARE(cuts.expected(), SendCutReport::Cut::PortClosed);
        cuts.expect(SendCutReport::Cut::Stop);
        QVERIFY(cuts.cut(ended).startsWith(QStringLiteral("停止发送：")));
        // Without this the second cut would still be told as a stop.
        cuts.expect(SendCutReport::Cut::PortClosed);
        QVERIFY(cuts.cut(ended).startsWith(QStringLiteral("发送中断：")));
        QCOMPARE(cuts.takeReport(),
                 QStringLiteral("正在进行的发送已中断：已发出 0 字节，未发出的 3 字节已丢弃。"));
    }

    void stopped() {
        SendProgress ended;
        ended.queue(100, 1200);
        ended.advance(40);
        ended.drop(60);
        // Called without an object, so no cause has to be set first; its wording differs from the
        // log line of a stop.
        QCOMPARE(SendCutReport::stopped(ended),
                 QStringLiteral("已停止发送：已发出 40 字节，未发出的 60 字节已丢弃。"));
    }
};

QTEST_GUILESS_MAIN(TestSendCutReport)
#include "tst_sendcutreport.moc"
