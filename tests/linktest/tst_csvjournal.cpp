/*
 * Checks the CSV text of single packets, then a whole export of 50,000 packets read back from
 * disk, and last an export to a folder that can't be written. The journal is begun before packets
 * are added or exported, and success is an empty optional throughout.
 */
#include "linktest/csvjournal.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PacketFate)

class TestCsvJournal : public QObject {
    Q_OBJECT

private slots:
    void line_data() {
        // Built in local time, so the expected text doesn't depend on the machine's time zone.
        const qint64 at = QDateTime(QDate(2026, 12, 24), QTime(21, 0, 1, 234)).toMSecsSinceEpoch();
        QTest::addColumn<PacketFate>("fate");
        QTest::addColumn<QString>("line");
        QTest::newRow("arrived") << PacketFate{3, at, at + 250, 250, PacketFate::Arrived}
                                 << "3,2026-12-24 21:00:01.234,2026-12-24 21:00:01.484,250,收到";
        // Unknown values leave their column empty but keep its comma, so the status stays in the
        // fifth column.
        QTest::newRow("lost") << PacketFate{4, at, {}, {}, PacketFate::Lost}
                              << "4,2026-12-24 21:00:01.234,,,丢失";
        QTest::newRow("crc") << PacketFate{{}, {}, at, {}, PacketFate::CrcError}
                             << ",,2026-12-24 21:00:01.234,,误码";
    }
    void line() {
        QFETCH(PacketFate, fate);
        QTEST(QString::fromUtf8(CsvJournal::line(fate)), "line");
    }

    // The export: a byte order mark, the columns, one line a packet, a blank line, the summary.
    void exportsLinesAndSummary() {
        QTemporaryDir dir;
        CsvJournal journal;
        QCOMPARE(journal.begin(), std::nullopt);
        for (quint32 s = 0; s < 50'000; ++s)
            journal.add({s, 1000, 1100, 100, PacketFate::Arrived});
        LinkFigures figures;
        figures.sent = figures.received = 50'000;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QCOMPARE(journal.exportTo(path, {}, figures), std::nullopt);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        QVERIFY(all.startsWith("\xEF\xBB\xBF"));
        // The mark's three bytes are skipped; trimmed() below drops a carriage return if there is
        // one.
        const QList<QByteArray> lines = all.mid(3).split('\n');
        QCOMPARE(QString::fromUtf8(lines[0]).trimmed(), CsvJournal::columns());
        QCOMPARE(lines[1].trimmed(),
                 QByteArray(CsvJournal::line({0, 1000, 1100, 100, PacketFate::Arrived})));
        QCOMPARE(lines[50'000].left(6), QByteArray("49999,"));
        QCOMPARE(lines[50'001].trimmed(), QByteArray());
        QCOMPARE(QString::fromUtf8(lines[50'002]).trimmed(), QStringLiteral("已发,50000"));
        QCOMPARE(QString::fromUtf8(lines[50'010]).trimmed(), QStringLiteral("丢包率(%),0.0"));
        // A second export gives the same file.
        QCOMPARE(journal.exportTo(path + "2", {}, figures), std::nullopt);
        QFile again(path + "2");
        QVERIFY(again.open(QIODevice::ReadOnly));
        // Exporting must leave the journal's packets in place for the next export.
        QCOMPARE(again.readAll(), all);
    }

    void exportFailureSaysWhere() {
        CsvJournal journal;
        QCOMPARE(journal.begin(), std::nullopt);
        const auto failure =
            journal.exportTo(QStringLiteral("/nonexistent-folder/out.csv"), {}, LinkFigures{});
        // Checked first, because the next line dereferences it.
        QVERIFY(failure);
        QVERIFY(failure->contains(QStringLiteral("/nonexistent-folder/out.csv")));
    }
};

QTEST_GUILESS_MAIN(TestCsvJournal)
#include "tst_csvjournal.moc"
