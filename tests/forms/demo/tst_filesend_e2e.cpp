#include "forms/comport/comport.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"
#include "support/freshtool.h"
#include "support/modulerecord.h"
#include "support/msgboxes.h"
#include "support/sendreports.h"
#include "support/testports.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

// Larger than what may wait for the device at once, so that part of it is still unread.
constexpr qint64 kFileBytes = FileSend::kQueuedBytes + qint64{36} * 1024;

QByteArray randomBytes(qint64 count, quint32 seed) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

} // namespace

// A file sent through the main window to the simulated module, which takes bytes at the line's
// pace: the status line and every stop or cut count the whole file, read or not.
class FileSendE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshTool> m_tool;
    QByteArray m_bytes;
    QString m_path;

    static demo &main() { return demo::instance(); }
    std::unique_ptr<ModuleRecord> m_module;
    QByteArray taken() const { return m_module->takenFromTool(false); }

    void openModule(MessageBoxes &boxes, const QString &baud) {
        m_module = std::make_unique<ModuleRecord>();
        installRecordedModule(2, *m_module);
        main().Show();
        QVERIFY(main().opencomport(baud, QStringLiteral("2")));
        QVERIFY(boxes.waitFor(2)); // opened; the module has started
        boxes.clear();
        main().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main().window()));
    }

private slots:
    void init() {
        m_tool = std::make_unique<FreshTool>();
        QVERIFY(m_tool->isValid());
        m_bytes = randomBytes(kFileBytes, 17);
        m_path = m_tool->folder().filePath(QStringLiteral("file.bin"));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_bytes), kFileBytes);
    }
    void cleanup() { m_tool.reset(); }

    // At 1200 baud, stopped with Esc, cut by the port dialog or by closing the window: the
    // progress covers the whole file from its start, and the cut counts its unread part as
    // dropped.
    void cutCountsTheWholeFile_data() {
        QTest::addColumn<QString>("cut");
        QTest::newRow("Esc") << QStringLiteral("Esc");
        QTest::newRow("串口配置") << QStringLiteral("port dialog");
        QTest::newRow("关闭窗口") << QStringLiteral("window");
    }
    void cutCountsTheWholeFile() {
        QFETCH(QString, cut);
        MessageBoxes boxes;
        openModule(boxes, QStringLiteral("1200"));
        demo &d = main();
        QCOMPARE(d.filesend.start(m_path), std::nullopt);
        QCOMPARE(d.statusLine.progress().total(), kFileBytes);
        static const QRegularExpression running(QStringLiteral("发送 (\\d+)% · 剩余 (\\d+) s"));
        QTRY_VERIFY(d.statusLine.facts().sent >= 30);
        QRegularExpressionMatch shown;
        QTRY_VERIFY((shown = running.match(d.statusLabel.text())).hasMatch() &&
                    d.statusLine.facts().sent > 0);
        // The line's figures are those of one moment: what had gone of the whole file then.
        const auto sentThen = qint64(d.statusLine.facts().sent);
        QCOMPARE(shown.captured(1).toInt(), int(sentThen * 100 / kFileBytes));
        QCOMPARE(shown.captured(2).toLongLong(), ((kFileBytes - sentThen) * 10 + 1199) / 1200);
        QVERIFY(shown.captured(1).toInt() < 100);

        if (cut == QStringLiteral("Esc")) {
            QTest::keyClick(d.Text2.widget(), Qt::Key_Escape);
        } else if (cut == QStringLiteral("port dialog")) {
            QTimer::singleShot(500, [] {
                if (comport::instance().window())
                    comport::instance().window()->close();
            });
            d.Command1_Click();
        } else {
            boxes.setAnswer(QStringLiteral("确定"));
            d.window()->close();
            QVERIFY(!d.isLoaded());
        }
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.shown().size(), 1);
        const QString said = boxes.shown().first().text;
        const qint64 went = qint64(taken().size());
        if (cut == QStringLiteral("window")) {
            // Asked before the cut: what had gone by then and what had not, of the whole file.
            static const QRegularExpression asked(
                QStringLiteral("已发出 (\\d+) 字节，还有 (\\d+) 字节未发出"));
            const QRegularExpressionMatch match = asked.match(said);
            QVERIFY2(match.hasMatch(), qPrintable(said));
            QCOMPARE(match.captured(1).toLongLong() + match.captured(2).toLongLong(), kFileBytes);
            QVERIFY(went < kFileBytes);
        } else {
            const auto [sent, dropped] = wentAndDropped(said);
            QVERIFY2(sent > 0, qPrintable(said));
            QCOMPARE(sent + dropped, kFileBytes);
            QCOMPARE(sent, went);
            QTRY_COMPARE(d.statusLine.facts().sent, quint64(sent));
            QVERIFY(!d.statusLine.isSending());
        }
        QVERIFY(!d.filesend.running());
        QVERIFY(m_bytes.startsWith(taken()));
        QTest::qWait(300);
        QCOMPARE(qint64(taken().size()), went);
    }

    // 发送数据 clicked during a file send joins the send, as a second click joins a running
    // send: its bytes go out after the file's last, with DTR low from the file's first byte to
    // their last, and the progress counts both from the click.
    void sendDataJoinsAfterTheFile() {
        MessageBoxes boxes;
        openModule(boxes, QStringLiteral("115200"));
        demo &d = main();
        QList<bool> lineDtr;
        QObject::connect(&d.MSComm1, &MSComm::lineDtrChanged, &d,
                         [&lineDtr](bool raised) { lineDtr << raised; });
        QCOMPARE(d.filesend.start(m_path), std::nullopt);
        QVERIFY(d.filesend.unwritten() > 0);
        const QString text = QStringLiteral("之后的数据");
        d.Text2.setText(text);
        QTest::mouseClick(d.Command3.widget(), Qt::LeftButton);
        const QByteArray after = QByteArray::fromHex("d6aebaf3b5c4cafdbedd");
        QCOMPARE(d.statusLine.progress().total(), kFileBytes + after.size());
        QVERIFY(d.filesend.running());
        QTRY_VERIFY_WITH_TIMEOUT(!d.statusLine.isSending(), 60000);
        QCOMPARE(taken(), m_bytes + after);
        QCOMPARE(m_module->takenFromTool(true), QByteArray());
        QCOMPARE(lineDtr, (QList<bool>{false, true}));
        QTRY_COMPARE(d.statusLine.facts().sent, quint64(kFileBytes + after.size()));
        QVERIFY(boxes.texts().isEmpty());
    }
};

QTEST_MAIN(FileSendE2e)
#include "tst_filesend_e2e.moc"
