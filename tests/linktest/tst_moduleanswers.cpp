/*
 * Feeds reply bytes to a ModuleAnswers, in one read or two, and compares its four text lines with
 * those the data row expects. Each row's object first takes an older reply and is cleared.
 */
#include "linktest/moduleanswers.h"

#include <QtTest>

// The module's answers for the report, read from its replies however they are cut, beside its
// status reports; "未知" for what it did not answer.
class TestModuleAnswers : public QObject {
    Q_OBJECT

private slots:
    // Four queries of two bytes; each reply in answers_data opens with the two bytes of its query.
    void queries() { QCOMPARE(ModuleAnswers::queries().toHex(), QByteArray("d7efd7f4d7e3d7ec")); }

    void answers_data() {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QStringList>("lines");
        // The version is plain text, so it is joined on outside fromHex, which skips characters
        // that are not hex digits.
        const QByteArray all = QByteArray::fromHex("d7ef433000433000"
                                                   "d7f41234"
                                                   "d7e35678") +
                               QByteArray::fromHex("d7ec") + "SIM-1.00";
        const QStringList answered{"频率,433000,433000", "身份地址,1234", "目的地址,5678",
                                   "软件版本,SIM-1.00"};
        QTest::newRow("all, whole") << all << 0 << answered;
        // The 8-byte frequency reply is split between its two values: d7ef433000, then 433000.
        QTest::newRow("all, cut in the frequency") << all << 5 << answered;
        QTest::newRow("all, cut after a start byte") << all << 8 << answered;
        QTest::newRow("a status report before")
            << QByteArray::fromHex("d7fd") + all << 0 << answered;
        QTest::newRow("no answer")
            << QByteArray() << 0
            << QStringList{"频率,未知", "身份地址,未知", "目的地址,未知", "软件版本,未知"};
        QTest::newRow("only the frequency")
            << QByteArray::fromHex("d7ef433000433000") << 0
            << QStringList{"频率,433000,433000", "身份地址,未知", "目的地址,未知", "软件版本,未知"};
        // Three characters where the whole version has eight: no partial text is shown.
        QTest::newRow("the version cut short")
            << QByteArray::fromHex("d7f41234d7ec") + "SIM" << 0
            << QStringList{"频率,未知", "身份地址,1234", "目的地址,未知", "软件版本,未知"};
    }
    void answers() {
        QFETCH(QByteArray, replies);
        QFETCH(int, cut);
        ModuleAnswers answers;
        // If this outlived clear(), the rows without a frequency reply would show 000000 instead
        // of 未知.
        answers.feed(QByteArray::fromHex("d7ef000000000000")); // a test before
        answers.clear();
        if (cut) {
            answers.feed(replies.left(cut));
            answers.feed(replies.mid(cut));
        } else {
            answers.feed(replies);
        }
        QTEST(answers.lines(), "lines");
    }
};

QTEST_GUILESS_MAIN(TestModuleAnswers)
#include "tst_moduleanswers.moc"
