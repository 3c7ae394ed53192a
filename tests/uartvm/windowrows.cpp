#include "uartvm/windowrows.h"

#include "forms/demo/demo.h"
#include "forms/mulesets/mulesets.h"
#include "support/formtesting.h"
#include "uartvm/farendlog.h"

#include <QtTest>

void payloadThenQueryRow(const QString &port, const MessageBoxes &boxes) {
    demo &main = demo::instance();
    FarEndLog far(port);
    const qsizetype mark = far.mark();
    const qsizetype boxesBefore = boxes.shown().size();
    const QByteArray sent = payload(200);
    main.Text2.setText(QString::fromLatin1(sent));
    main.Command3_Click();
    QVERIFY(far.waitReceived(mark, 50, 10000));
    mulesets &window = mulesets::instance();
    QVERIFY(formtesting::whileModal(
        window, [&] { main.Command4_Click(); },
        [&] {
            window.Command1_Click(); // 频率(&F)
            QTRY_COMPARE_WITH_TIMEOUT(window.Text1.Text(), QStringLiteral("433000,433000"), 20000);
        }));
    const DtrAroundPayload d = DtrAroundPayload::of(far.since(mark), sent.size());
    qInfo("%s", qPrintable(d.describe()));
    QCOMPARE(d.bytes.toHex(), (sent + QByteArray::fromHex("d7ef")).toHex());
    QCOMPARE(d.withDtr.toHex(), QByteArray("d7ef"));
    verifyDtrAround(d, sent);
    QCOMPARE(boxes.shown().size(), boxesBefore);
}

// The reply's bytes may go to the receive area or to the field: those that came under DSR too,
// as a 16550 holds received bytes up to four character times in its FIFO, and DSR may have
// fallen by the time the driver reads them.
void replyWhoseDsrFallsEarlyRow(const QString &port, int dsrBytes, const MessageBoxes &boxes) {
    demo &main = demo::instance();
    FarEndLog far(port);
    const auto shown = [&] { return main.Text1.Text(); };
    far.sendDroppingDsrAfter(QByteArray::fromHex("d7ef433000433000"), dsrBytes);
    far.send("XYZ");
    QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZ")), 15000);
    // A status report, then payload as long as the frequency's, then an address reply and
    // payload, each once the one before has gone out.
    qsizetype mark = far.mark();
    far.sendDroppingDsrAfter(QByteArray::fromHex("d7fa"), 2);
    QVERIFY(far.waitSent(mark, 2, 10000));
    far.send("UVWXYZ");
    QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZ")), 15000);
    mark = far.mark();
    far.sendDroppingDsrAfter(QByteArray::fromHex("d7f41234"), 4);
    QVERIFY(far.waitSent(mark, 4, 10000));
    far.send("PQ");
    QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("XYZUVWXYZPQ")), 15000);
    mulesets &window = mulesets::instance();
    const QString unread = QStringLiteral("******");
    QVERIFY2(window.Text1.Text() == unread ||
                 window.Text1.Text() == QStringLiteral("433000,433000"),
             qPrintable(window.Text1.Text()));
    QCOMPARE(window.Text2.Text(), QStringLiteral("1234"));
    QCOMPARE(window.Text3.Text(), unread);
    QCOMPARE(window.Text4.Text(), unread);
    QVERIFY(boxes.texts().count(QStringLiteral("频率设置完成！")) <= 1);
}

void dsrFallsEarlyRows() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("dsrBytes");
    for (const QString &port : kFarEndPorts)
        for (const int count : {1, 4, 7})
            QTest::addRow("%s-DSR for %d of 8 bytes", qPrintable(port), count) << port << count;
}
