/*
 * Tests the session log from the text of a single line up to a file written while a serial control
 * is in use. Some tests call traffic() and note() on the log directly; others let it follow() an
 * MSComm whose port is a scripted one, so that sending, receiving, DTR changes and opening or
 * closing reach the log through the control. Most then call stop(), which also writes the burst
 * still open, and compare the file's lines with the timestamps cut off. The remaining tests make
 * the file fail: a full disk, a removed file, a size limit, a missing folder, a planted link.
 * start() returns an error or nothing, so QVERIFY(!log.start(path)) means that the log did start.
 */
#include "log/logline.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/filesizelimit.h"
#include "support/fullfolder.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using logline::Kind;

namespace {

// Hour 8 and second 5 have one digit, so the expected "08:31:05.123" also checks the padding.
const QDateTime kAt(QDate(2026, 12, 22), QTime(8, 31, 5, 123));

QStringList fileLines(const QString &path) {
    QFile file(path);
    // A file that cannot be read gives a marker line instead of an empty list, so a failed
    // comparison shows the cause.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Text ending in a line break splits into one empty string too many: "a\nb\n" gives a, b and
    // "". Just that one is removed, so an empty line inside the log would still show up in a
    // comparison.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines without their timestamps (the first two words).
QStringList bodies(const QStringList &lines) {
    QStringList out;
    // section() from field 2 keeps everything to the end, later spaces included: "2026-12-22
    // 08:31:05.123 DTR 低" gives "DTR 低".
    for (const QString &line : lines)
        out << line.section(u' ', 2);
    return out;
}

// A device that takes what it is given slowly: `pending` bytes wait until the test lets them go.
class SlowPort : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    qint64 pendingOutput() const override { return pending; }
    // Returns how many bytes were waiting and sets the count to 0 in one step.
    qint64 dropPendingOutput() override { return std::exchange(pending, 0); }
    bool hasModemLines() const override { return modemLines; }
    // The count only grows here; a test lowers `pending` by hand to play the device sending. After
    // six one-byte writes it is 6, and setting it to 2 means that the first four bytes have gone.
    void write(const QByteArray &bytes) override {
        ScriptedPort::write(bytes);
        pending += bytes.size();
    }
    qint64 pending = 0;
    bool modemLines = true;
};

} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString logPath() const { return m_dir->filePath(QStringLiteral("session.log")); }

    // The clock is fixed before start(), so the opening line carries kAt's time as well. It stands
    // still for the whole test, yet pauses still end bursts, because the tests really wait. A
    // failed start is only printed here; the comparison of the file's lines then fails.
    std::unique_ptr<SessionLog> startedLog() {
        auto log = std::make_unique<SessionLog>();
        log->setClock([] { return kAt.toMSecsSinceEpoch(); });
        const auto error = log->start(logPath());
        if (error)
            qWarning() << *error;
        return log;
    }

private slots:
    // Runs before each test function and each data row, so a row never finds the session.log of an
    // earlier one.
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
        // Commands and replies are shown in hex alone, without a text part between bars, even
        // where a byte is printable, such as 43 30 in the reply of followsTheSerialControl().
        QTest::newRow("command sent") << int(Kind::CommandSent) << QByteArray::fromHex("d7ef")
                                      << at + QStringLiteral("发命令 2 D7:EF:");
        // The number counts bytes, not characters: two double-byte characters and a full stop make
        // 5.
        QTest::newRow("payload received in code page 936")
            << int(Kind::PayloadReceived) << QByteArray::fromHex("d6d0cec42e")
            << at + QStringLiteral("收数据 5 D6:D0:CE:C4:2E: |中文.|");
        QTest::newRow("reply received, bytes that show nothing")
            << int(Kind::ReplyReceived) << QByteArray::fromHex("d7fd00")
            << at + QStringLiteral("收应答 3 D7:FD:00:");
        // 0x30 cannot be a second byte in code page 936, so D7 alone becomes "." and 30 42 are
        // read afresh as "0B". Skipping the 30 together with the D7 would lose a character.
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
        // Same kind and no pause: joins "AB" in one line of 3 bytes.
        log->traffic(Kind::PayloadSent, "C");
        log->traffic(Kind::ReplyReceived, QByteArray::fromHex("d7fd"));
        // Another kind of traffic, so the reply's line ends here. The 40 bytes pass the 32-byte
        // limit and make lines of 32 and 8.
        log->traffic(Kind::PayloadReceived, QByteArray(40, 'x'));
        // Twice the gap, so that the 8 bytes left over are surely ended and "y" gets a line of its
        // own although its kind is the same.
        QTest::qWait(SessionLog::kBurstGapMs * 2);
        log->traffic(Kind::PayloadReceived, "y");
        // A note ends the open burst first; otherwise "y" would be written after the DTR change
        // that followed it.
        log->note(QStringLiteral("DTR 低"));
        log->stop();
        const QString x32 = QString(32, u'x');
        QCOMPARE(
            bodies(fileLines(logPath())),
            (QStringList{QStringLiteral("记录开始"), QStringLiteral("发数据 3 41:42:43: |ABC|"),
                         QStringLiteral("收应答 2 D7:FD:"),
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
        // The log is not stopped, so the line has to get out by itself: the burst ends after the
        // gap, the flush follows within its interval, and 300 ms are left for a slow machine.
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
        // Declared before the log and so destroyed after it: the log has closed its file by the
        // time the full folder goes.
        QFETCH(bool, removed);
        // A device such as /dev/full is no file to log to: a file system that is full.
        std::unique_ptr<FullFolder> full;
        if (!removed) {
            full = std::make_unique<FullFolder>();
            if (!full->isValid())
                QSKIP("a full file system needs root and tmpfs");
        }
        const QString path = removed ? logPath() : full->filePath(QStringLiteral("full.log"));
        SessionLog log;
        QSignalSpy failed(&log, &SessionLog::failed);
        // Starting succeeds in both rows; the failure is noticed only once the log is running.
        QVERIFY(!log.start(path));
        // On Unix an open file can be removed and writing to it still succeeds, so the log cannot
        // rely on a failed write to notice this.
        if (removed)
            QVERIFY(QFile::remove(path));
        // 200 * 100 = 20000 bytes make 625 lines of 32 bytes, so many lines meet the same fault
        // while failed() may be emitted only once.
        for (int i = 0; i < 200; ++i)
            log.traffic(Kind::PayloadReceived, QByteArray(100, 'z'));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, SessionLog::kFlushMs + 500);
        QVERIFY(!log.active());
        QVERIFY(failed.first().first().toString().contains(path));
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("已停止记录")));
        // A full disk is said as such.
        QVERIFY2(removed || failed.first().first().toString().contains(QStringLiteral("磁盘已满")),
                 qPrintable(failed.first().first().toString()));
        // A log that has failed ignores what comes next. The wait runs past another flush
        // interval, in which a second failed() would show or the removed file would be created
        // again.
        log.traffic(Kind::PayloadReceived, "more");
        log.note(QStringLiteral("DTR 高"));
        QTest::qWait(SessionLog::kFlushMs + 100);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!QFileInfo::exists(logPath()));
    }

    void fileThatCannotBeOpenedSaysWhy() {
        SessionLog log;
        // start() does not create missing folders. It returns the reason, with the path in it, and
        // the log stays inactive.
        const auto error = log.start(m_dir->filePath(QStringLiteral("missing/dir/x.log")));
        QVERIFY(error);
        QVERIFY(error->contains(QStringLiteral("missing/dir/x.log")));
        QVERIFY(!log.active());
    }

    // The text of each direction is one stream while its bytes follow each other: a character
    // whose bytes fall into two lines, by the length limit, shows whole in the line of its
    // second byte, whatever the other direction does meanwhile. A pause longer than a burst gap
    // ends the stream: a first byte left waiting shows as ".", and is not joined to what comes
    // after the pause.
    void textStreamCrossesLines_data() {
        QTest::addColumn<QList<QByteArray>>("sent");     // bursts
        QTest::addColumn<QList<QByteArray>>("received"); // one burst after each sent one
        QTest::addColumn<bool>("pause");                 // after each sent and received pair
        QTest::addColumn<QStringList>("texts");
        // 31 x and C4 fill the 32 bytes, so the first line shows 31 characters and no "."; the
        // waiting C4 shows with E3 in the next line. The literal is broken before "B" because a
        // hex escape takes in every hex digit that follows, and \xE3B would be a single escape.
        QTest::newRow("你 split by the 32-byte cut")
            << QList<QByteArray>{QByteArray(31, 'x') + "\xC4\xE3"
                                                       "B"}
            << QList<QByteArray>{} << false
            << QStringList{u'|' + QString(31, u'x') + u'|', QStringLiteral("|你B|")};
        QTest::newRow("你 split by the 32-byte cut, in two writes")
            << QList<QByteArray>{QByteArray(31, 'x') + "\xC4", "\xE3"
                                                               "B"}
            << QList<QByteArray>{} << false
            << QStringList{u'|' + QString(31, u'x') + u'|', QStringLiteral("|你B|")};
        // Both directions have a half character waiting at the same time, so each needs its own
        // decoding state; with a shared one, C4 would be paired with D6.
        QTest::newRow("the other direction between the halves")
            << QList<QByteArray>{"\xC4", "\xE3"} << QList<QByteArray>{"\xD6", "\xD0"} << false
            << QStringList{QStringLiteral("|你|"), QStringLiteral("|中|")};
        QTest::newRow("a pause between the halves")
            << QList<QByteArray>{"A\xC4", "\xE3"
                                          "1"}
            << QList<QByteArray>{} << true
            << QStringList{QStringLiteral("|A.|"), QStringLiteral("|.1|")};
        // "o" is 0x6F, which is a valid second byte. Without the pause ending the stream, E8 would
        // swallow it and the line would lose its "o".
        QTest::newRow("a pause after a lead byte, then a trail byte")
            << QList<QByteArray>{"\xE8", "od"} << QList<QByteArray>{} << true
            << QStringList{QStringLiteral("|.|"), QStringLiteral("|od|")};
        QTest::newRow("a pause in each direction")
            << QList<QByteArray>{"\xC4", "\xE3"} << QList<QByteArray>{"\xD6", "\xD0"} << true
            << QStringList{QStringLiteral("|.|"), QStringLiteral("|.|"), QStringLiteral("|.|"),
                           QStringLiteral("|.|")};
    }
    void textStreamCrossesLines() {
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QList<QByteArray>, received);
        QFETCH(bool, pause);
        QFETCH(QStringList, texts);
        auto log = startedLog();
        for (qsizetype i = 0; i < sent.size(); ++i) {
            log->traffic(Kind::PayloadSent, sent[i]);
            if (i < received.size())
                log->traffic(Kind::PayloadReceived, received[i]);
            // Waits after each pair, so both directions pass the gap before their next bytes.
            if (pause)
                QTest::qWait(SessionLog::kBurstGapMs * 2);
        }
        log->stop();
        QStringList shown;
        // A line whose only byte is a first half still waiting has no text part and is left out
        // here. The row with the other direction between the halves writes four traffic lines but
        // shows two texts.
        for (const QString &line : fileLines(logPath()))
            if (line.contains(u'|'))
                shown << line.mid(line.indexOf(u'|'));
        QCOMPARE(shown, texts);
    }

    // Bytes are logged as they go out, however long they wait in the device, and a DTR change
    // as the line takes it, behind them; on a device without modem lines no DTR is logged.
    void logsWhatGoesOutAsItGoes_data() {
        QTest::addColumn<bool>("modemLines");
        QTest::newRow("with modem lines") << true;
        QTest::newRow("without modem lines") << false;
    }
    void logsWhatGoesOutAsItGoes() {
        QFETCH(bool, modemLines);
        PortRegistry registry;
        auto owned = std::make_unique<SlowPort>(QStringLiteral("slow"));
        // Taken before the move, which leaves `owned` empty; the test steers the port through this
        // pointer.
        SlowPort *port = owned.get();
        port->modemLines = modemLines;
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        auto log = startedLog();
        log->follow(comm);
        comm.setCommPort(1);
        comm.setPortOpen(true);
        QSignalSpy dropped(&comm, &MSComm::outputDropped);
        // Nothing is waiting yet, so this change is logged at once, ahead of the data.
        comm.setDTREnable(false);
        for (char byte : QByteArray("ABCDEF"))
            comm.setOutput(QByteArray(1, byte));
        // Six bytes are still waiting, so this change must not be logged yet; its line belongs
        // behind the bytes written before it.
        comm.setDTREnable(true);
        QTest::qWait(MSComm::kOutputCheckMs * 3);
        // The control can learn this only by asking pendingOutput() again. The wait that follows
        // covers several checks and then the gap that ends the burst "ABCD".
        port->pending = 2; // four have gone
        QTest::qWait(MSComm::kOutputCheckMs * 3 + SessionLog::kBurstGapMs * 2);
        // E and F never left the device, so they are reported as dropped and appear nowhere in the
        // log. With them gone nothing is ahead of the DTR change any more, and its line comes
        // right after ABCD.
        QCOMPARE(comm.dropPendingOutput(), qint64(2));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().first().toLongLong(), 2LL);
        comm.setPortOpen(false);
        log->stop();
        const QString lines =
            modemLines ? QStringLiteral("DTR 高") : QStringLiteral("DTR 无 DSR 无");
        QStringList expected{QStringLiteral("记录开始"),
                             QStringLiteral("串口打开 COM1 slow 9600,n,8,1 ") + lines};
        if (modemLines)
            expected << QStringLiteral("DTR 低");
        expected << QStringLiteral("发数据 4 41:42:43:44: |ABCD|");
        if (modemLines)
            expected << QStringLiteral("DTR 高");
        expected << QStringLiteral("串口关闭 COM1") << QStringLiteral("记录结束");
        QCOMPARE(bodies(fileLines(logPath())), expected);
    }

    // A disk that fills: the log says why, and the file ends on a whole line.
    void fullDiskEndsOnAWholeLine() {
        SessionLog log;
        QSignalSpy failed(&log, &SessionLog::failed);
        QVERIFY(!log.start(logPath()));
        log.note(QStringLiteral("before"));
        log.stop();
        // Measured after stop(), when everything of the first run is in the file.
        const qint64 before = QFileInfo(logPath()).size();
        QVERIFY(!log.start(logPath()));
        {
            const FileSizeLimit limit(before + 1000);
            QVERIFY(limit.isSet());
            for (int i = 0; i < 400; ++i)
                log.traffic(Kind::PayloadReceived, QByteArray(100, 'z'));
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, SessionLog::kFlushMs + 500);
        }
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(QStringLiteral("文件过大")), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("Unknown error")));
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Something of the second run must be left: cutting the file back to its old size would
        // also end on a whole line.
        QVERIFY(bytes.size() > before);
        QVERIFY(bytes.endsWith('\n'));
        for (const QString &line : fileLines(logPath()))
            QVERIFY2(!line.startsWith(QStringLiteral("2026")) || line.endsWith(u'|') ||
                         !line.contains(QStringLiteral("收数据")),
                     qPrintable(line));
    }

    // --log through a link: followed where nobody else could have planted it, never through a
    // link another user planted in a sticky folder anyone may write to.
    void linkInASharedFolder_data() {
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<bool>("othersLink");
        QTest::addColumn<bool>("followed");
        QTest::newRow("another user's link in a sticky shared folder") << true << true << false;
        QTest::newRow("our own link in a sticky shared folder") << true << false << true;
        QTest::newRow("another user's link in a folder of ours") << false << true << true;
    }
    void linkInASharedFolder() {
        QFETCH(bool, sticky);
        QFETCH(bool, othersLink);
        QFETCH(bool, followed);
        // Giving a link to another user is allowed to root alone.
        if (othersLink && ::geteuid() != 0)
            QSKIP("making another user's link needs root");
        const QString shared = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), sticky ? 01777 : 0755) == 0);
        const QString target = m_dir->filePath(QStringLiteral("precious"));
        {
            // The block closes the file, so its content is on disk before the log opens it through
            // the link.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep\n");
        }
        const QString link = shared + QStringLiteral("/radiodemo.log");
        QVERIFY(QFile::link(target, link));
        // lchown() changes the owner of the link itself; chown() would follow it and change the
        // target.
        if (othersLink)
            QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
        SessionLog log;
        const auto error = log.start(link);
        // Passing this with `followed` false proves that there is an error, so it may be
        // dereferenced below.
        QCOMPARE(!error.has_value(), followed);
        log.stop();
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (followed) {
            QVERIFY(file.readAll().contains("记录开始"));
        } else {
            QVERIFY2(error->contains(QStringLiteral("符号链接")), qPrintable(*error));
            // The refusal must come before the target is touched, so it still holds exactly what
            // was put in.
            QCOMPARE(file.readAll(), QByteArray("keep\n"));
        }
    }

    // A log opened while data flows begins with its own lines: nothing that came before it, its
    // first burst not joined to one it never wrote; what follows is grouped as in a log open all
    // along. Closed and opened again, the same.
    void openedWhileDataFlows() {
        PortRegistry registry;
        auto owned = std::make_unique<ScriptedPort>(QStringLiteral("scripted1"));
        ScriptedPort *port = owned.get();
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        SessionLog log;
        log.setClock([] { return kAt.toMSecsSinceEpoch(); });
        // The log follows the control before it is started, so it sees traffic that it must not
        // write.
        log.follow(comm);
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("1200,n,8,1"));
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        const QByteArray flow = QByteArray("0123456789").repeated(4);
        const QStringList opened{
            QStringLiteral("记录开始"),
            QStringLiteral("串口已打开 COM1 scripted1 1200,n,8,1 DTR 高"),
            QStringLiteral("收数据 32 ") +
                QString::fromLatin1(flow.first(32).toHex(':').toUpper()) + QStringLiteral(": |") +
                QString::fromLatin1(flow.first(32)) + u'|',
            QStringLiteral("收数据 8 ") + QString::fromLatin1(flow.last(8).toHex(':').toUpper()) +
                QStringLiteral(": |") + QString::fromLatin1(flow.last(8)) + u'|',
            QStringLiteral("记录结束")};
        for (int round = 0; round < 2; ++round) {
            // Both rounds must give the same lines, so the second one needs a new file.
            QFile::remove(logPath());
            port->arrive("xy", false);
            // These 20 bytes are the trap: if the log counted them in its first burst, the 32-byte
            // limit would cut the flow after 12 bytes instead of 32. Nothing waits between the
            // calls, so no pause separates them.
            port->arrive(flow.first(20), false);
            QVERIFY(!log.start(logPath()));
            port->arrive(flow, false);
            log.stop();
            // Arrives after stop() and must show neither in this file nor at the start of the next
            // round's.
            port->arrive("after", false);
            QCOMPARE(bodies(fileLines(logPath())), opened);
        }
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
        // DTR decides the kind of what is sent: low gives data, high gives commands. That is why A
        // and B share a data line and D7 EF, sent after DTR is high again, is a command.
        comm.setDTREnable(false);
        comm.setOutput("A");
        comm.setOutput("B");
        comm.setDTREnable(true);
        comm.setDTREnable(true); // no change, no line
        comm.setOutput(QByteArray::fromHex("d7ef"));
        port->arrive("xy", false);
        // The flag stands for DSR: true makes these bytes a reply, false made "xy" data. Closing
        // the port ends this burst before the closing line is written.
        port->arrive(QByteArray::fromHex("d7ef433000433000"), true);
        comm.setPortOpen(false);
        // Nothing goes out on a closed port, so no line is expected for it.
        comm.setOutput("lost on a closed port");
        comm.setPortOpen(true);
        // A lost device gives its own line with the reason in place of the closing line.
        port->loseDevice();
        log->stop();
        QCOMPARE(bodies(fileLines(logPath())),
                 (QStringList{QStringLiteral("记录开始"),
                              QStringLiteral("串口打开 COM1 scripted1 1200,n,8,1 DTR 高"),
                              QStringLiteral("DTR 低"), QStringLiteral("发数据 2 41:42: |AB|"),
                              QStringLiteral("DTR 高"), QStringLiteral("发命令 2 D7:EF:"),
                              QStringLiteral("收数据 2 78:79: |xy|"),
                              QStringLiteral("收应答 8 D7:EF:43:30:00:43:30:00:"),
                              QStringLiteral("串口关闭 COM1"),
                              QStringLiteral("串口打开 COM1 scripted1 1200,n,8,1 DTR 高"),
                              QStringLiteral("串口断开 COM1：串口设备 scripted1 已断开。"),
                              QStringLiteral("记录结束")}));
    }
};

// Runs under QCoreApplication, with no display needed; its event loop drives the waits above.
QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
