#include "forms/demo/demo.h"
#include "forms/linktest/linktest.h"
#include "forms/packetview/packetview.h"
#include "serial/portregistry.h"
#include "sim/simulatedports.h"
#include "support/freshtool.h"
#include "support/mainwindow.h"
#include "support/msgboxes.h"
#include "support/testports.h"
#include "toolkit/textview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>
#include <memory>

namespace {

// A line of the session log's traffic format, with any time.
QRegularExpression trafficLine(const QString &kindCountBytes) {
    return QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ") +
        QRegularExpression::escape(kindCountBytes) + u'$');
}

QStringList viewLines();

// Whether a line of the view is that traffic line (the two ways' lines come in the order their
// bursts ended).
bool shows(const QString &kindCountBytes) {
    const QRegularExpression line = trafficLine(kindCountBytes);
    for (const QString &text : viewLines())
        if (line.match(text).hasMatch())
            return true;
    return false;
}

// The bytes of every line of that kind, in order, as hex groups.
QString bytesOf(const QString &kind);

QStringList viewLines() {
    return packetview::instance().View->text().split(u'\n', Qt::SkipEmptyParts);
}

// The lines the store keeps, the oldest first.
QStringList storeLines() {
    const LineStore &lines = packetview::instance().lines();
    QStringList all;
    for (quint64 n = lines.firstNumber(); n < lines.endNumber(); ++n)
        all.append(*lines.line(n));
    return all;
}

QString selectedText() {
    const TextView &shown = *packetview::instance().View;
    return shown.textRange(std::min(shown.anchor(), shown.position()),
                           std::max(shown.anchor(), shown.position()));
}

QString bytesOf(const QString &kind) {
    const QRegularExpression line(u' ' + kind + QStringLiteral(" \\d+ ([0-9A-F:]+)( \\|.*\\|)?$"));
    QString bytes;
    for (const QString &text : viewLines())
        bytes += line.match(text).captured(1);
    return bytes;
}

} // namespace

// The packet view on the main window's port to the simulated module, and the main window's keys
// for it and for the link test.
class TestPacketView : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    std::unique_ptr<MessageBoxes> m_boxes;

    static demo &main() { return demo::instance(); }
    static packetview &view() { return packetview::instance(); }
    static void setKeep(int lines) {
        view().Keep.setValue(lines);
        QMetaObject::invokeMethod(view().Keep.widget(), "editingFinished");
    }
    static void send(const QString &text) {
        main().Text2.setText(text);
        main().Command3_Click();
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        registerSimulatedPorts(PortRegistry::instance());
        PortRegistry::instance().map(2, QStringLiteral("sim"));
        m_boxes = std::make_unique<MessageBoxes>();
        openOnStartedModule(main(), *m_boxes);
        m_boxes->clear();
        main().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main().window()));
    }
    void cleanup() {
        m_tool.reset();
        m_boxes.reset();
    }

    // F7 and F8 open the two windows from anywhere in the main window, the send area too; no
    // button's access key is either of them.
    void keysOpenTheWindows_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("F7") << kLinkTestKey << "链路测试 - COM2";
        QTest::newRow("F8") << kPacketViewKey << "数据监视";
    }
    void keysOpenTheWindows() {
        QFETCH(QKeySequence, key);
        QFETCH(QString, caption);
        Form &form = key == kLinkTestKey ? static_cast<Form &>(linktest::instance())
                                         : static_cast<Form &>(view());
        QVERIFY(!form.isLoaded());
        QTest::keySequence(main().Text2.widget(), key);
        QTRY_VERIFY(form.isVisible());
        QCOMPARE(form.window()->windowTitle(), caption);
        for (const QString &button : {main().Command1.Caption(), main().Command2.Caption(),
                                      main().Command3.Caption(), main().Command4.Caption()})
            QVERIFY(QKeySequence::mnemonic(button) != key);
        QCOMPARE(main().Text2.Text(), QString()); // nothing typed
    }

    // Every burst both ways, one line each in the session log's format.
    void showsBothWays() {
        main().showpacketview();
        QVERIFY(view().following());
        send(QStringLiteral("HEX\r\n"));
        // One line a burst; on a loaded machine a burst may come in two.
        QTRY_COMPARE(bytesOf(QStringLiteral("发数据")), QStringLiteral("48:45:58:0D:0A:"));
        QTRY_COMPARE(bytesOf(QStringLiteral("收数据")), QStringLiteral("48:45:58:0D:0A:"));
        // A command and its reply (their lines carry no text column).
        main().MSComm1.setOutput(QByteArray::fromHex("d7f4"));
        QTRY_COMPARE(bytesOf(QStringLiteral("发命令")), QStringLiteral("D7:F4:"));
        QTRY_COMPARE(bytesOf(QStringLiteral("收应答")), QStringLiteral("D7:F4:12:34:"));
        // Every line in the session log's traffic format, its count that of its groups.
        static const QRegularExpression format(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                           "(发数据|收数据|发命令|收应答) (\\d+) "
                           "((?:[0-9A-F]{2}:)+)( \\|.*\\|)?$"));
        for (const QString &line : viewLines()) {
            const QRegularExpressionMatch m = format.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2).toInt() * 3, m.captured(3).size());
            // Payload lines carry their text, command and reply lines none.
            QCOMPARE(!m.captured(4).isEmpty(), m.captured(1).endsWith(QStringLiteral("数据")));
        }
        QVERIFY(shows(QStringLiteral("收数据 5 48:45:58:0D:0A: |HEX..|")) ||
                bytesOf(QStringLiteral("收数据")).size() == 15);
        QCOMPARE(view().Count.Caption(), QStringLiteral("%1 行").arg(viewLines().size()));
    }

    // Paused, the view stands still while the lines go on being kept and counted; 继续 shows
    // them.
    void pauseSearchClear() {
        main().showpacketview();
        send(QStringLiteral("one"));
        QTRY_COMPARE(bytesOf(QStringLiteral("收数据")), QStringLiteral("6F:6E:65:"));
        QTest::mouseClick(view().Pause, Qt::LeftButton);
        QCOMPARE(view().Pause->text(), QStringLiteral("继续(&P)"));
        const QStringList before = viewLines();
        const qsizetype kept = view().lines().size();
        send(QStringLiteral("two"));
        QTRY_VERIFY(view().lines().size() >= kept + 2);
        QTRY_COMPARE(view().Count.Caption(), QStringLiteral("%1 行").arg(view().lines().size()));
        QTest::qWait(2 * packetview::kShowEveryMs);
        QCOMPARE(viewLines(), before);
        QTest::mouseClick(view().Pause, Qt::LeftButton);
        QCOMPARE(viewLines().size(), view().lines().size());
        QTRY_COMPARE(bytesOf(QStringLiteral("收数据")), QStringLiteral("6F:6E:65:74:77:6F:"));

        // Hex as digits finds the line that holds those bytes; the next search the next line.
        view().SearchText.setText(QStringLiteral("74 77"));
        QTest::mouseClick(view().Search.widget(), Qt::LeftButton);
        QVERIFY(selectedText().contains(QStringLiteral("发数据 3 74:77:6F:")));
        QTest::mouseClick(view().Search.widget(), Qt::LeftButton);
        QVERIFY(selectedText().contains(QStringLiteral("收数据 3 74:77:6F:")));
        view().SearchText.setText(QStringLiteral("nothing like it"));
        QTest::mouseClick(view().Search.widget(), Qt::LeftButton);
        QVERIFY(view().Count.Caption().contains(QStringLiteral("未找到")));

        QTest::mouseClick(view().Clear.widget(), Qt::LeftButton);
        QCOMPARE(view().lines().size(), 0);
        QVERIFY(view().View->text().isEmpty());
    }

    // Enter in the search text searches as 查找 does, and types nothing.
    void enterInTheSearchTextSearches() {
        main().showpacketview();
        send(QStringLiteral("abc"));
        QTRY_COMPARE(bytesOf(QStringLiteral("收数据")), QStringLiteral("61:62:63:"));
        view().SearchText.setText(QStringLiteral("abc"));
        QTest::keyClick(view().SearchText.widget(), Qt::Key_Return);
        QVERIFY(selectedText().contains(QStringLiteral("发数据 3 61:62:63:")));
        QCOMPARE(view().SearchText.Text(), QStringLiteral("abc"));
    }

    // At most the lines it is set to keep, in the view as in the store.
    void keepsAtMostTheBound() {
        main().showpacketview();
        view().Keep.setValue(100);
        QMetaObject::invokeMethod(view().Keep.widget(), "editingFinished");
        // 4 000 bytes both ways: 125 lines of 32 each way.
        send(QString(4000, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(view().lines().endNumber() >= 250, 10000);
        QTest::qWait(2 * packetview::kShowEveryMs);
        QCOMPARE(view().lines().size(), 100);
        QCOMPARE(view().View->paragraphCount(), 100);
    }

    // The view shows the lines the store keeps, in order and one paragraph each, whatever the
    // bound, a pause or a change of the bound did to them; it stays at its end.
    void viewShowsTheStoredLines_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("pauseMidway");
        QTest::addColumn<int>("keepAfter"); // 0: unchanged
        QTest::newRow("under the bound") << 1000 << false << 0;
        QTest::newRow("over the bound") << 100 << false << 0;
        QTest::newRow("paused, over the bound") << 100 << true << 0;
        QTest::newRow("bound lowered") << 1000 << false << 120;
        QTest::newRow("bound raised") << 100 << false << 400;
    }
    void viewShowsTheStoredLines() {
        QFETCH(int, keep);
        QFETCH(bool, pauseMidway);
        QFETCH(int, keepAfter);
        main().showpacketview();
        setKeep(keep);
        // 4 000 bytes both ways: 250 lines.
        send(QString(4000, u'x'));
        if (pauseMidway) {
            QTRY_VERIFY_WITH_TIMEOUT(view().lines().endNumber() >= 60, 10000);
            QTest::mouseClick(view().Pause, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(view().lines().endNumber() >= 250, 10000);
        if (pauseMidway)
            QTest::mouseClick(view().Pause, Qt::LeftButton);
        if (keepAfter != 0)
            setKeep(keepAfter);
        QTRY_COMPARE(viewLines(), storeLines());
        send(QStringLiteral("tail"));
        QTRY_VERIFY(storeLines().constLast().contains(QStringLiteral("74:61:69:6C:")));
        QTRY_COMPARE(viewLines(), storeLines());
        QCOMPARE(view().View->paragraphCount(), storeLines().size());
        QCOMPARE(view().View->text(), storeLines().join(u'\n'));
        const QScrollBar *bar = view().View->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Once the view holds its lines, a line is laid out at most once, as it comes into view:
    // dropping the oldest lays out none, so holding the whole bound costs what a few lines do.
    void fullViewLaysOutOnlyNewLines() {
        main().showpacketview();
        setKeep(100);
        send(QString(4000, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(view().lines().endNumber() >= 250, 10000);
        QTRY_COMPARE(viewLines(), storeLines());
        const quint64 made = view().View->layoutsMade();
        const quint64 end = view().lines().endNumber();
        send(QString(4000, u'y'));
        QTRY_VERIFY_WITH_TIMEOUT(view().lines().endNumber() >= end + 250, 10000);
        QTRY_COMPARE(viewLines(), storeLines());
        const quint64 added = view().lines().endNumber() - end;
        QVERIFY2(view().View->layoutsMade() - made <= added,
                 qPrintable(QStringLiteral("%1 layouts for %2 lines")
                                .arg(view().View->layoutsMade() - made)
                                .arg(added)));
    }

    // Closed, it follows nothing; open again, it starts empty.
    void closedCostsNothing() {
        main().showpacketview();
        send(QStringLiteral("a"));
        QTRY_VERIFY(view().lines().size() >= 2);
        view().window()->close();
        QVERIFY(!view().isLoaded());
        QVERIFY(!view().following());
        send(QStringLiteral("b"));
        QTest::qWait(200);
        QCOMPARE(view().lines().size(), 0);
        main().showpacketview();
        QVERIFY(viewLines().isEmpty());
    }
};

QTEST_MAIN(TestPacketView)
#include "tst_packetview.moc"
