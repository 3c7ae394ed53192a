/*
 * Drives a RepeatSend through two callbacks, one that makes a send and returns whether it could,
 * one that says whether the last send is still going out. The callbacks work on plain counters and
 * flags, so no port is needed, while the timers are real: a test starts a repeat, then lets the
 * event loop run until the expected state comes. Checks that nothing more is sent wait a fixed
 * time of several intervals instead.
 */
#include "forms/demo/logic/repeatsend.h"

#include <QSignalSpy>
#include <QtTest>

// Repeated sends on the real event loop with its timers: the count, the skipped turns while a
// send is still going out, the bounds of the interval, and the ends.
class RepeatSendTest : public QObject {
    Q_OBJECT

    int m_sends = 0;
    bool m_busy = false;
    bool m_portOpen = true;

    // The braces build the result in place, since a QObject can be neither copied nor moved. The
    // lambdas read the fields at each call, so a test can change them in mid-run.
    RepeatSend make() {
        return {[this] {
                    if (!m_portOpen)
                        return false;
                    ++m_sends;
                    return true;
                },
                [this] { return m_busy; }};
    }

private slots:
    // Runs before each test function and each data row; all share this one object, so counts would
    // otherwise carry over.
    void init() {
        m_sends = 0;
        m_busy = false;
        m_portOpen = true;
    }

    // The first send goes at once; the last one ends the repeat with its count.
    void givenNumberOfSends() {
        RepeatSend repeat(
            [this] {
                ++m_sends;
                return true;
            },
            [] { return false; });
        QSignalSpy finished(&repeat, &RepeatSend::finished);
        // start returns the reason for a refusal, so an empty optional means the repeat runs. The
        // count is checked before the event loop turns, which shows that the first send does not
        // wait for a timer.
        QVERIFY(!repeat.start(10, 5));
        QCOMPARE(m_sends, 1);
        QVERIFY(repeat.running());
        QCOMPARE(repeat.statusText(), QStringLiteral("定时发送 1/5"));
        QTRY_VERIFY(!repeat.running());
        QCOMPARE(m_sends, 5);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toString(),
                 QStringLiteral("定时发送完成：已发送 5 次，跳过 0 次。"));
        QCOMPARE(repeat.statusText(), QString());
        // Five intervals, enough for a stray sixth send to show.
        QTest::qWait(50);
        QCOMPARE(m_sends, 5);
    }

    // While the last send is still going out, its turns are skipped, never queued.
    void turnsSkippedWhileSending() {
        RepeatSend repeat(
            [this] {
                ++m_sends;
                // Each send leaves the device busy until the test clears the flag.
                m_busy = true;
                return true;
            },
            [this] { return m_busy; });
        QVERIFY(!repeat.start(10, 3));
        QTRY_VERIFY(repeat.skipped() >= 3);
        QCOMPARE(m_sends, 1);
        QVERIFY2(repeat.statusText().startsWith(QStringLiteral("定时发送 1/3 · 跳过 ")),
                 qPrintable(repeat.statusText()));
        m_busy = false;
        // The second send set the flag again, so it must be cleared once more for the third.
        QTRY_COMPARE(m_sends, 2);
        const int skipped = repeat.skipped();
        m_busy = false;
        QTRY_VERIFY(!repeat.running());
        QCOMPARE(m_sends, 3);
        QVERIFY(repeat.skipped() >= skipped);
    }

    void untilStopped() {
        RepeatSend repeat = make();
        // A count of 0 sets no limit, so the status shows no total after a slash.
        QVERIFY(!repeat.start(10, 0));
        QTRY_VERIFY(m_sends >= 4);
        QVERIFY(repeat.statusText().startsWith(QStringLiteral("定时发送 ")));
        QVERIFY(!repeat.statusText().contains(u'/'));
        QVERIFY(repeat.stop());
        const int sends = m_sends;
        QTest::qWait(60);
        QCOMPARE(m_sends, sends);
        // stop returns whether a repeat was running.
        QVERIFY(!repeat.stop());
    }

    // A send that cannot be made (the port closed) ends the repeat, and says why.
    void sendThatCannotBeMadeEnds() {
        RepeatSend repeat = make();
        QSignalSpy finished(&repeat, &RepeatSend::finished);
        QVERIFY(!repeat.start(10, 0));
        QTRY_VERIFY(m_sends >= 2);
        // From here the callback returns false without counting, so m_sends stays the number the
        // message must name.
        m_portOpen = false;
        QTRY_VERIFY(!repeat.running());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toString(),
                 QStringLiteral("定时发送已停止：串口没有打开。已发送 %1 次。").arg(m_sends));
    }

    void intervalBounds_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("starts");
        QTest::newRow("9 ms") << 9 << 1 << false;
        // Accepted rows ask for two sends, so one is still due after the immediate first and
        // running() holds.
        QTest::newRow("10 ms") << 10 << 2 << true;
        QTest::newRow("3 600 000 ms") << 3'600'000 << 2 << true;
        QTest::newRow("3 600 001 ms") << 3'600'001 << 1 << false;
        QTest::newRow("negative count") << 100 << -1 << false;
    }
    void intervalBounds() {
        QFETCH(int, intervalMs);
        QFETCH(int, times);
        QFETCH(bool, starts);
        RepeatSend repeat = make();
        const std::optional<QString> refused = repeat.start(intervalMs, times);
        QCOMPARE(!refused.has_value(), starts);
        QCOMPARE(repeat.running(), starts);
        QCOMPARE(m_sends, starts ? 1 : 0);
        // The negative count is refused too, but its interval is valid, so this text is not
        // expected there.
        if (refused && times >= 0)
            QCOMPARE(*refused, QStringLiteral("发送间隔应在 10 到 3600000 毫秒之间。"));
    }
};

QTEST_GUILESS_MAIN(RepeatSendTest)
#include "tst_repeatsend.moc"
