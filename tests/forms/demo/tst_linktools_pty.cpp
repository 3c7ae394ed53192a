#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/menutesting.h"
#include "support/msgboxes.h"
#include "support/pty.h"
#include "support/sendreports.h"
#include "support/testports.h"
#include "support/toolonpty.h"

#include <QRandomGenerator>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

constexpr qsizetype kTenMegabytes = qsizetype{10} * 1024 * 1024;

// The far end's bytes for the capture. Under valgrind the receive path is some fifty times
// slower: a tenth of them there, for memcheck's look at the same path.
qsizetype captureBytes() {
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return kTenMegabytes / 10;
#endif
    return kTenMegabytes;
}

QByteArray randomBytes(qsizetype count, quint32 seed) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

// Sending a file and keeping the raw received bytes, on a real pseudo-terminal whose master is
// the far end of the line.
class LinkToolsPty : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolOnPty> m_rig;

    static demo &main() { return demo::instance(); }

private slots:
    void init() {
        m_rig = std::make_unique<ToolOnPty>();
        m_rig->open(QStringLiteral("921600"));
    }
    void cleanup() { m_rig.reset(); }

    // 10 MB chosen through the send area's menu and the file dialog reach the far end exactly.
    void sendFileExactly() {
        const QByteArray bytes = randomBytes(kTenMegabytes, 21);
        const QString path = m_rig->tool.folder().filePath(QStringLiteral("payload.bin"));
        QVERIFY(writeFile(path, bytes));
        answerFileDialog(path);
        openMenu(main().Text2, choose(QStringLiteral("发送文件…")));
        QTRY_VERIFY(main().filesend.running());
        QTRY_VERIFY(main().statusLabel.text().contains(QStringLiteral("发送 ")));
        const QByteArray got = m_rig->pty.read(int(bytes.size()), 120000);
        QCOMPARE(got.size(), bytes.size());
        QVERIFY(got == bytes);
        QTRY_VERIFY(!main().filesend.running());
        QVERIFY(m_rig->pty.readAll(200).isEmpty());
        QVERIFY(main().MSComm1.DTREnable());
        QVERIFY(m_rig->boxes.texts().isEmpty());
    }

    // Esc stops it: what went out is the file's start, and nothing follows.
    void stopSendingFile() {
        const QByteArray bytes = randomBytes(qsizetype{4} * 1024 * 1024, 8);
        const QString path = m_rig->tool.folder().filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(path, bytes));
        // Nobody reads the far end yet: the send stalls with the line full.
        QCOMPARE(main().filesend.start(path), std::nullopt);
        QTest::qWait(200);
        QVERIFY(main().filesend.running());
        QTRY_VERIFY(main().statusLabel.text().contains(QStringLiteral("发送 ")));
        main().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main().window()));
        QTest::keyClick(main().Text2.widget(), Qt::Key_Escape);
        QVERIFY(m_rig->boxes.waitFor(1));
        QVERIFY(!main().filesend.running());
        const QRegularExpression said(
            QStringLiteral("^已停止发送：已发出 (\\d+) 字节，未发出的 (\\d+) 字节已丢弃。$"));
        const QRegularExpressionMatch match = said.match(m_rig->boxes.texts().value(0));
        QVERIFY2(match.hasMatch(), qPrintable(m_rig->boxes.texts().join(u'|')));
        const qint64 sent = match.captured(1).toLongLong();
        const qint64 dropped = match.captured(2).toLongLong();
        // What was not yet read counts as dropped with what was written and did not go.
        QCOMPARE(sent + dropped, qint64(bytes.size()));
        QVERIFY(dropped > 0);
        // A pseudo-terminal's flush drops some of what its count took as gone.
        const QByteArray got = m_rig->pty.readAll(300);
        QVERIFY(got.size() <= sent);
        QVERIFY(bytes.startsWith(got));
        QVERIFY(m_rig->pty.readAll(300).isEmpty());
        QVERIFY(main().MSComm1.DTREnable());
    }

    // A file that ends before its size at the start, and an empty file: each is told, the cut
    // with what was read (it still goes out) and what was dropped, as every cut is.
    void fileThatIsNotWhatItWasIsTold_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("shrinksTo");
        QTest::addColumn<QString>("told");
        QTest::newRow("shrinks during the send")
            << qsizetype{1024} * 1024 << qsizetype{512} * 1024
            << QStringLiteral("^读取文件“.*”时出错（文件在发送中变短了：原有 1048576 字节，只读到 "
                              "(\\d+) 字节），发送已中止：已读出的 (\\d+) 字节照常发出，未读出的 "
                              "(\\d+) 字节已丢弃。$");
        QTest::newRow("empty") << qsizetype{0} << qsizetype{-1}
                               << QStringLiteral("^文件“.*”是空的，没有可发送的数据。$");
    }
    void fileThatIsNotWhatItWasIsTold() {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, shrinksTo);
        QFETCH(QString, told);
        const QByteArray bytes = randomBytes(size, 5);
        const QString path = m_rig->tool.folder().filePath(QStringLiteral("changing.bin"));
        QVERIFY(writeFile(path, bytes));
        answerFileDialog(path);
        openMenu(main().Text2, choose(QStringLiteral("发送文件…")));
        if (shrinksTo >= 0) {
            // Nobody reads the far end yet: the send holds what it read so far.
            QTRY_VERIFY(main().filesend.running());
            QVERIFY(QFile::resize(path, shrinksTo));
            const QByteArray got = m_rig->pty.read(int(shrinksTo), 60000);
            QCOMPARE(got, bytes.first(shrinksTo));
        }
        QVERIFY(m_rig->boxes.waitFor(1));
        const QRegularExpressionMatch match =
            QRegularExpression(told).match(m_rig->boxes.texts().value(0));
        QVERIFY2(match.hasMatch(), qPrintable(m_rig->boxes.texts().join(u'|')));
        if (shrinksTo >= 0) {
            QCOMPARE(match.captured(1).toLongLong(), qint64(shrinksTo));
            QCOMPARE(match.captured(2).toLongLong(), qint64(shrinksTo));
            QCOMPARE(match.captured(3).toLongLong(), qint64(size - shrinksTo));
        }
        QTRY_VERIFY(!main().statusLine.isSending());
        QVERIFY(!main().filesend.running());
        QVERIFY(m_rig->pty.readAll(200).isEmpty());
        QVERIFY(main().MSComm1.DTREnable());
    }

    // The device lost part way: its box tells the cut, the file's unread part as dropped.
    void lossCountsTheWholeFile() {
        const QByteArray bytes = randomBytes(qsizetype{4} * 1024 * 1024, 9);
        const QString path = m_rig->tool.folder().filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(main().filesend.start(path), std::nullopt);
        QCOMPARE(main().statusLine.progress().total(), qint64(bytes.size()));
        QTRY_VERIFY(main().statusLabel.text().contains(QStringLiteral("发送 ")));
        m_rig->pty.closeMaster();
        QVERIFY(m_rig->boxes.waitFor(1));
        const QString said = m_rig->boxes.texts().value(0);
        const auto [sent, dropped] = wentAndDropped(said);
        QVERIFY2(sent >= 0 && said.contains(QStringLiteral("正在进行的发送已中断")),
                 qPrintable(said));
        QCOMPARE(sent + dropped, qint64(bytes.size()));
        QVERIFY(!main().filesend.running());
        QVERIFY(!main().statusLine.isSending());
        QCOMPARE(m_rig->boxes.texts().size(), 1);
    }

    void refusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << "missing.bin"
                                 << "不存在";
        QTest::newRow("directory") << "."
                                   << "不是普通文件";
        QTest::newRow("character device") << "/dev/null"
                                          << "不是普通文件";
        QTest::newRow("named pipe") << "fifo"
                                    << "不是普通文件";
        QTest::newRow("unreadable") << "secret.bin"
                                    << "无法读取";
    }
    void refusesWhatIsNoFile() {
        QFETCH(QString, path);
        QFETCH(QString, says);
        QVERIFY(::mkfifo("fifo", 0600) == 0);
        QVERIFY(writeFile(QStringLiteral("secret.bin"), "x"));
        QVERIFY(::chmod("secret.bin", 0) == 0);
        if (path == QLatin1String("secret.bin") && ::geteuid() == 0)
            QSKIP("root reads any file");
        const auto refused = main().filesend.start(path);
        QVERIFY(refused);
        QVERIFY2(refused->contains(says), qPrintable(*refused));
        QVERIFY(!main().filesend.running());
        QVERIFY(main().MSComm1.DTREnable());
        QVERIFY(m_rig->pty.readAll(100).isEmpty());
    }

    // 10 MB from the far end, kept through the receive area's menu: the file holds exactly
    // those bytes, and the status line says while it runs.
    void captureExactly() {
        const QString path = m_rig->tool.folder().filePath(QStringLiteral("raw.bin"));
        answerFileDialog(path);
        openMenu(main().Text1, choose(QStringLiteral("保存原始数据…")));
        QTRY_VERIFY(main().rawcapture.active());
        QTRY_VERIFY(main().statusLabel.text().endsWith(QStringLiteral(" · 保存原始数据中")));
        const QByteArray bytes = randomBytes(captureBytes(), 5);
        for (qsizetype at = 0; at < bytes.size(); at += qsizetype{256} * 1024)
            m_rig->pty.write(bytes.mid(at, qsizetype{256} * 1024));
        QTRY_VERIFY_WITH_TIMEOUT(main().rawcapture.bytes() >= quint64(bytes.size()), 60000);
        openMenu(main().Text1, choose(QStringLiteral("保存原始数据…")));
        QVERIFY(!main().rawcapture.active());
        QVERIFY(!main().statusLabel.text().contains(QStringLiteral("保存原始数据")));
        const QByteArray kept = fileBytes(path);
        QCOMPARE(kept.size(), bytes.size());
        QVERIFY(kept == bytes);
    }
};

QTEST_MAIN(LinkToolsPty)
#include "tst_linktools_pty.moc"
