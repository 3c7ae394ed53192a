/*
 * Sends long and unusual texts through the click handlers of the main window and the command
 * window, and compares what a scripted port recorded with the exact bytes expected. The checks
 * follow the click without any wait, so a send must be complete when its handler returns. Payload
 * is expected as one write per byte with DTR low, a command as a single write with DTR high.
 */
#include "forms/command/command.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/freshtool.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "text/codepage.h"

#include <QtTest>
#include <memory>

// Large and odd texts in the send area and the command entry go out exactly as the rules give.
class LargeInput : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    // Not owned here; init() points it at the port newly installed for each test.
    ScriptedPort *m_port = nullptr;

    demo &main() { return demo::instance(); }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        m_port = &installScriptedPort(2);
        main().Show();
        // Lives only until init() returns, to take the box that a successful opening shows.
        MessageBoxes boxes;
        QVERIFY(main().opencomport(QStringLiteral("1200"), QStringLiteral("2")));
    }

    void cleanup() { m_tool.reset(); }

    void characterForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QString mixed;
        QByteArray mixedBytes;
        // Each of the 131072 rounds adds six characters but seven bytes, since 中 becomes D6 D0:
        // 917504 bytes in all.
        for (int i = 0; i < 1 << 20; i += 8) {
            mixed += QStringLiteral("ab中\r\n\t");
            mixedBytes += QByteArray("ab\xd6\xd0\r\n\t");
        }
        QTest::newRow("1 MB of ASCII, Chinese, CR LF, Tab") << mixed << mixedBytes;
        // The emoji is two UTF-16 units yet gives a single question mark; é takes two bytes and
        // the euro sign one.
        QTest::newRow("outside the code page")
            << QString::fromUtf8("x😀é\u20ac") << QByteArray("x?\xa8\xa6\x80");
        QTest::newRow("control characters")
            << QString::fromLatin1("\x01\x07\x1b\x7f", 4) << QByteArray("\x01\x07\x1b\x7f", 4);
    }
    void characterForm() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        main().Text2.setText(text);
        main().Command3_Click();
        QCOMPARE(m_port->writes().size(), expected.size());
        QVERIFY(m_port->written() == expected);
        QVERIFY(!m_port->writes().first().dtr && !m_port->writes().last().dtr);
        // DTR must be high again once the payload is out.
        QVERIFY(m_port->dtr());
        // The send also leaves its bytes in this file, looked up in the current directory.
        QFile staged(QStringLiteral("fil_tx.txt"));
        QVERIFY(staged.open(QIODevice::ReadOnly));
        QVERIFY(staged.readAll() == expected);
    }

    void hexFormOfALargeText() {
        QString text;
        QByteArray expected;
        for (int i = 0; i < 300000; ++i) {
            // For i = 266 the remainder is 10, which adds "0A:" to the text and the byte 0A to the
            // expected data.
            text += QStringLiteral("%1:").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
            expected += static_cast<char>(i % 256);
        }
        main().Check1.setValue(1);
        // The lone digit at the end is half a pair and must add no byte to the 300000 expected.
        main().Text2.setText(text + QStringLiteral("F"));
        main().Command3_Click();
        QCOMPARE(m_port->writes().size(), expected.size());
        QVERIFY(m_port->written() == expected);
    }

    void commandEntryOfALargeText() {
        QString text;
        QByteArray expected;
        for (int i = 0; i < 350000; ++i) {
            text += QStringLiteral("D7:");
            expected += '\xd7';
        }
        command &window = command::instance();
        window.Load();
        window.Text1.setText(text);
        window.Command1_Click();
        // All 350000 bytes, typed as 1050000 characters, go out in one piece.
        QCOMPARE(m_port->writes().size(), 1);
        QVERIFY(m_port->written() == expected);
        QVERIFY(m_port->writes().first().dtr);
    }
};

QTEST_MAIN(LargeInput)
#include "tst_largeinput.moc"
