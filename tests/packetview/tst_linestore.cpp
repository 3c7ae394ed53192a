/*
 * Drives a line store with short texts and checks what it keeps and what a search returns. Lines
 * are known by a running number rather than by position, so the cases compare numbers after old
 * lines have dropped out. The search cases share three sample lines holding a time, a text, hex
 * groups and a character column, and each row states which one is found first.
 */
#include "packetview/linestore.h"

#include <QtTest>

class TestLineStore : public QObject {
    Q_OBJECT

private slots:
    // At most the limit, the oldest going first; numbers stay with their lines.
    void bounded() {
        LineStore store(100);
        for (int i = 0; i < 250; ++i)
            store.add(QString::number(i));
        QCOMPARE(store.size(), 100);
        // 250 lines go into 100 places, so 0 to 149 drop out. Each text equals its number, which
        // shows at once if the two drift apart.
        QCOMPARE(store.firstNumber(), 150u);
        QCOMPARE(store.line(150), std::optional<QString>(QStringLiteral("150")));
        QCOMPARE(store.line(149), std::nullopt);
        // A lower limit trims at once, without waiting for the next add: 150 to 249 shrinks to 240
        // to 249.
        store.setLimit(10);
        QCOMPARE(store.size(), 10);
        QCOMPARE(*store.line(store.firstNumber()), QStringLiteral("240"));
        store.clear();
        QCOMPARE(store.size(), 0);
        QCOMPARE(store.find(QStringLiteral("24")), std::nullopt);
    }

    void find_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("line"); // -1: none
        QTest::newRow("text") << "HEX" << 1;
        QTest::newRow("text, other case") << "hex" << 1;
        QTest::newRow("Chinese") << "收应答" << 0;
        QTest::newRow("hex groups") << "D7:EF:" << 2;
        QTest::newRow("hex digits run together") << "d7ef" << 2;
        QTest::newRow("hex with spaces") << "d7 ef 43" << 2;
        QTest::newRow("hex across no line") << "0A:D7" << -1;
        QTest::newRow("nothing like it") << "zzz" << -1;
    }
    void find() {
        LineStore store;
        store.add(QStringLiteral("2026-12-22 08:49:24.766 收应答 2 D7:FD: |..|"));
        store.add(QStringLiteral("2026-12-22 08:49:25.816 发数据 5 48:45:58:0D:0A: |HEX..|"));
        store.add(
            QStringLiteral("2026-12-22 08:49:26.299 收应答 8 D7:EF:43:30:00:43:30:00: |.C0.C0.|"));
        QFETCH(QString, what);
        QFETCH(int, line);
        const std::optional<quint64> found = store.find(what);
        // Line numbers are unsigned, so -1 can stand for no match without clashing with one.
        QCOMPARE(found ? int(*found) : -1, line);
    }

    // The next match after the last one, round to the first again.
    void findNext() {
        LineStore store;
        for (const char *text : {"a 1", "b", "a 2", "c"})
            store.add(QString::fromLatin1(text));
        std::optional<quint64> at = store.find(QStringLiteral("a"));
        QCOMPARE(at, std::optional<quint64>(0));
        at = store.find(QStringLiteral("a"), at);
        QCOMPARE(at, std::optional<quint64>(2));
        // From 2 only "c" is left, which does not match, so the search starts over and returns 0.
        at = store.find(QStringLiteral("a"), at);
        QCOMPARE(at, std::optional<quint64>(0));
    }
};

QTEST_GUILESS_MAIN(TestLineStore)
#include "tst_linestore.moc"
