/*
 * Opens the slave side of a pseudo-terminal as port 2 through the demo form and checks that text
 * passes both ways between the form and the other side.
 */
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/testports.h"

#include <QtTest>

class Smoke : public QObject {
    Q_OBJECT
private slots:
    void opensPtyAndReceives() {
        resetTool();
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry::instance().map(2, pty.slavePath());
        demo &main = demo::instance();
        main.Show();
        MessageBoxes boxes;
        QVERIFY(main.opencomport(QStringLiteral("1200"), QStringLiteral("2")));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该串口已经成功打开！")});
        QVERIFY(main.Command3.Enabled());
        // Both directions use GBK, where d6d0 is 中 and cec4 is 文, so two characters make four
        // bytes.
        pty.write("AB\xd6\xd0");
        QTRY_COMPARE(main.Text1.Text(), QString::fromUtf8("AB中"));
        main.Text2.setText(QStringLiteral("中文"));
        main.Command3_Click();
        QCOMPARE(pty.read(4).toHex(), QByteArray("d6d0cec4"));
    }
};

QTEST_MAIN(Smoke)
#include "tst_smoke_pty.moc"
