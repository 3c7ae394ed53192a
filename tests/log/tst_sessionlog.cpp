#include "log/logline.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using logline::Kind;

namespace {

const QDateTime kAt(QDate(2026, 12, 22), QTime(8, 31, 5, 123));

QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines without their timestamps (the first two words).
QStringList bodies(const QStringList &lines) {
    QStringList out;
    for (const QString &line : lines)
        out << line.section(u' ', 2);
    return out;
}

} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString logPath() const { return m_dir->filePath(QStringLiteral("session.log")); }

    std::unique_ptr<SessionLog> startedLog() {
        auto log = std::make_unique<SessionLog>();
        log->setClock([] { return kAt.toMSecsSinceEpoch(); });
        const auto error = log->start(logPath());
        if (error)
            qWarning() << *error;
        return log;
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void trafficLine_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        const QString at = QStringLiteral("2026-12-22 08:31:05.123 ");
        QTest::newRow("payload sent, line break as dots")
            << int(Kind::PayloadSent) << QByteArray("AB\r\n")
            << at + QStringLiteral("发数据 4 41:42:0D:0A: |AB..|");
        QTest::newRow("command sent")
            << int(Kind::CommandSent) << QByteArray::fromHex("d7ef")
            << at + QStringLiteral("发命令 2 D7:EF: |") + QChar(0x7F6A) + u'|';
        QTest::newRow("payload received in code page 936")
            << int(Kind::PayloadReceived) << QByteArray::fromHex("d6d0cec42e")
            << at + QStringLiteral("收数据 5 D6:D0:CE:C4:2E: |中文.|");
        QTest::newRow("reply received, bytes that show nothing")
            << int(Kind::ReplyReceived) << QByteArray::fromHex("d7fd00")
            << at + QStringLiteral("收应答 3 D7:FD:00: |...|");
        QTest::newRow("a lead byte that its trail does not fit")
            << int(Kind::PayloadReceived) << QByteArray::fromHex("d73042")
            << at + QStringLiteral("收数据 3 D7:30:42: |.0B|");
        QTest::newRow("a lead byte without its trail at the end")
            << int(Kind::PayloadReceived) << QByteArray::fromHex("41d6")
            << at + QStringLiteral("收数据 2 41:D6: |A.|");
    }
    void trafficLine() {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QCOMPARE(logline::traffic(kAt, static_cast<Kind>(kind), bytes), line);
    }

    // One line per burst: a change of kind, a pause or the length limit ends one.
    void burstsMakeLines() {
        auto log = startedLog();
        log->traffic(Kind::PayloadSent, "AB");
        log->traffic(Kind::PayloadSent, "C");
        log->traffic(Kind::ReplyReceived, QByteArray::fromHex("d7fd"));
        log->traffic(Kind::PayloadReceived, QByteArray(40, 'x'));
        QTest::qWait(SessionLog::kBurstGapMs * 2);
        log->traffic(Kind::PayloadReceived, "y");
        log->note(QStringLiteral("DTR 低"));
        log->stop();
        const QString x32 = QString(32, u'x');
        QCOMPARE(
            bodies(fileLines(logPath())),
            (QStringList{QStringLiteral("记录开始"), QStringLiteral("发数据 3 41:42:43: |ABC|"),
                         QStringLiteral("收应答 2 D7:FD: |..|"),
                         QStringLiteral("收数据 32 ") + QStringLiteral("78:").repeated(32) +
                             QStringLiteral(" |") + x32 + u'|',
                         QStringLiteral("收数据 8 ") + QStringLiteral("78:").repeated(8) +
                             QStringLiteral(" |xxxxxxxx|"),
                         QStringLiteral("收数据 1 79: |y|"), QStringLiteral("DTR 低"),
                         QStringLiteral("记录结束")}));
        QVERIFY(
            fileLines(logPath()).first().startsWith(QStringLiteral("2026-12-22 08:31:05.123 ")));
    }

    // A crash loses at most the last second: the lines reach the file while the log runs.
    void linesReachTheFileWithinASecond() {
        auto log = startedLog();
        log->traffic(Kind::PayloadReceived, "hello");
        QTRY_VERIFY_WITH_TIMEOUT(bodies(fileLines(logPath()))
                                     .contains(QStringLiteral("收数据 5 68:65:6C:6C:6F: |hello|")),
                                 SessionLog::kFlushMs + SessionLog::kBurstGapMs + 300);
        QVERIFY(log->active());
    }

    void writeErrorStopsTheLogOnce_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("disk full") << false;
        QTest::newRow("file removed") << true;
    }
    void writeErrorStopsTheLogOnce() {
        QFETCH(bool, removed);
        const QString path = removed ? logPath() : QStringLiteral("/dev/full");
        SessionLog log;
        QSignalSpy failed(&log, &SessionLog::failed);
        QVERIFY(!log.start(path));
        if (removed)
            QVERIFY(QFile::remove(path));
        for (int i = 0; i < 200; ++i)
            log.traffic(Kind::PayloadReceived, QByteArray(100, 'z'));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, SessionLog::kFlushMs + 500);
        QVERIFY(!log.active());
        QVERIFY(failed.first().first().toString().contains(path));
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("已停止记录")));
        log.traffic(Kind::PayloadReceived, "more");
        log.note(QStringLiteral("DTR 高"));
        QTest::qWait(SessionLog::kFlushMs + 100);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!QFileInfo::exists(logPath()));
    }

    void fileThatCannotBeOpenedSaysWhy() {
        SessionLog log;
        const auto error = log.start(m_dir->filePath(QStringLiteral("missing/dir/x.log")));
        QVERIFY(error);
        QVERIFY(error->contains(QStringLiteral("missing/dir/x.log")));
        QVERIFY(!log.active());
    }

    // Following the serial control: what it writes by DTR, what arrives by DSR, the port's
    // opening, closing and loss, and DTR's changes.
    void followsTheSerialControl() {
        PortRegistry registry;
        auto owned = std::make_unique<ScriptedPort>(QStringLiteral("scripted1"));
        ScriptedPort *port = owned.get();
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        auto log = startedLog();
        log->follow(comm);
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("1200,n,8,1"));
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        comm.setDTREnable(false);
        comm.setOutput("A");
        comm.setOutput("B");
        comm.setDTREnable(true);
        comm.setDTREnable(true); // no change, no line
        comm.setOutput(QByteArray::fromHex("d7ef"));
        port->arrive("xy", false);
        port->arrive(QByteArray::fromHex("d7ef433000433000"), true);
        comm.setPortOpen(false);
        comm.setOutput("lost on a closed port");
        comm.setPortOpen(true);
        port->loseDevice();
        log->stop();
        QCOMPARE(bodies(fileLines(logPath())),
                 (QStringList{QStringLiteral("记录开始"),
                              QStringLiteral("串口打开 COM1 scripted1 1200,n,8,1 DTR 高"),
                              QStringLiteral("DTR 低"), QStringLiteral("发数据 2 41:42: |AB|"),
                              QStringLiteral("DTR 高"),
                              QStringLiteral("发命令 2 D7:EF: |") + QChar(0x7F6A) + u'|',
                              QStringLiteral("收数据 2 78:79: |xy|"),
                              QStringLiteral("收应答 8 D7:EF:43:30:00:43:30:00: |") +
                                  QChar(0x7F6A) + QStringLiteral("C0.C0.|"),
                              QStringLiteral("串口关闭 COM1"),
                              QStringLiteral("串口打开 COM1 scripted1 1200,n,8,1 DTR 高"),
                              QStringLiteral("串口断开 COM1：串口设备 scripted1 已断开。"),
                              QStringLiteral("记录结束")}));
    }
};

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
