/*
 * Checks that senddata puts exactly the expected bytes on the port, each in a write of its own
 * inside one stretch of low DTR, and what a character-form send leaves in the staging file. The
 * port behind the link logs line changes and writes in one list, and checkSent compares that whole
 * list with the one expectedLog builds. A test therefore empties the log once the link exists, and
 * again before a further send that it checks this way. Staging trouble is provoked through the
 * file system; the send must still succeed and tell of the trouble through its failure string.
 */
#include "forms/demo/logic/datasender.h"
#include "forms/demo/logic/demostate.h"
#include "support/filesizelimit.h"
#include "support/receiverig.h"
#include "support/testtools.h"
#include "support/workingfolder.h"

#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scripted port that also keeps the order of DTR changes and writes, closed port included.
class LineLogPort : public ScriptedPort {
public:
    void setDtr(bool raised) override {
        log << (raised ? QByteArray("DTR+") : QByteArray("DTR-"));
        ScriptedPort::setDtr(raised);
    }
    void write(const QByteArray &bytes) override {
        log << bytes.toHex();
        ScriptedPort::write(bytes);
    }
    // Entries are "DTR+", "DTR-" or the lower-case hex of one write; hex cannot begin with "DTR",
    // so the two kinds stay apart. The port's own record of writes is separate and has to be
    // cleared separately.
    QList<QByteArray> log;
};

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    // A missing file must not read as an empty one: the "empty" row of characterForm expects a
    // file that exists and holds no bytes.
    if (!file.open(QIODevice::ReadOnly))
        return {"<no file>"};
    return file.readAll();
}

// The one DTR-low stretch around the writes, one byte each.
QList<QByteArray> expectedLog(const QByteArray &bytes) {
    // For "AB" the list is DTR-, 41, 42, DTR+. With no bytes it is still DTR-, DTR+, so an empty
    // send has to lower and raise the line too.
    QList<QByteArray> log{"DTR-"};
    for (char byte : bytes)
        log << QByteArray(1, byte).toHex();
    log << "DTR+";
    return log;
}

} // namespace

class DataSender : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingFolder> m_dir;

    // A failing macro in here returns from this helper only: the test is marked as failed, but the
    // caller's remaining lines still run.
    void checkSent(ScriptedComm<LineLogPort> &link, const QByteArray &bytes) {
        QCOMPARE(link.port->log, expectedLog(bytes));
        for (const ScriptedPort::Write &w : link.port->writes()) {
            QCOMPARE(w.bytes.size(), 1);
            QVERIFY(!w.dtr);
        }
        QCOMPARE(link.port->written().toHex(), bytes.toHex());
        // Afterwards the line has to be up again both at the port and in the control's own
        // property.
        QVERIFY(link.port->dtr());
        QVERIFY(link.comm.DTREnable());
    }

private slots:
    // Every test runs in a directory of its own, where the staging file lands.
    void init() {
        m_dir = std::make_unique<WorkingFolder>();
        QVERIFY(m_dir->isValid());
    }
    // Runs after failed and skipped tests as well. stagingFails may have taken away the folder's
    // write permission, without which files inside it cannot be deleted, so the permissions come
    // back before the reset.
    void cleanup() {
        QFile::setPermissions(m_dir->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Destroyed here because the assignment in init() would construct the next folder before
        // destroying this one.
        m_dir.reset();
    }

    // The expected bytes are GBK: 中 is D6 D0, the full-width comma A3 AC, and the euro sign the
    // single byte 80 as in Windows code page 936. The emoji takes two UTF-16 units in the QString,
    // yet one 3F ("?") is expected for it, not two.
    void characterForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("AB") << "AB" << hex("4142");
        QTest::newRow("中文") << QString::fromUtf8("中文") << hex("d6d0cec4");
        QTest::newRow("中A，") << QString::fromUtf8("中A，") << hex("d6d041a3ac");
        QTest::newRow("two lines") << "A\r\nB" << hex("410d0a42");
        QTest::newRow("€") << QString::fromUtf8("€") << hex("80");
        QTest::newRow("U+1F600") << QString::fromUtf8("A😀B") << hex("413f42");
        QTest::newRow("D7:EF: as characters") << "D7:EF:" << QByteArray("D7:EF:");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void characterForm() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        ScriptedComm<LineLogPort> link;
        // Drops anything logged while the link was set up, since checkSent compares the log from
        // its first entry.
        link.port->log.clear();
        DemoState vars;
        QVERIFY(senddata(link.comm, vars, text));
        checkSent(link, bytes);
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")).toHex(), bytes.toHex());
        // The text stays, so a second click sends the same again.
        link.port->log.clear();
        // Both records need emptying: checkSent reads the log and also, through written(), the
        // port's own list.
        link.port->clearWrites();
        QVERIFY(senddata(link.comm, vars, text));
        checkSent(link, bytes);
    }

    // The rows fit one byte for each full group of three characters: six characters give two
    // bytes, five give one, two give none. Lower-case letters and Chinese characters count as zero
    // digits, so "d7:" gives 07, "ef:" gives 00 and 中文字 gives a single 00.
    void hexForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("D7:EF:") << "D7:EF:" << hex("d7ef");
        QTest::newRow("D7:EF") << "D7:EF" << hex("d7");
        QTest::newRow("d7:ef:") << "d7:ef:" << hex("0700");
        QTest::newRow("AB typed as characters") << "AB" << QByteArray();
        QTest::newRow("中文字 typed as characters") << QString::fromUtf8("中文字") << hex("00");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void hexForm() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        ScriptedComm<LineLogPort> link;
        link.port->log.clear();
        DemoState vars;
        vars.sendmode = 1;
        QVERIFY(senddata(link.comm, vars, text));
        checkSent(link, bytes);
        // The hex form goes out without a staging file.
        QVERIFY(!QFile::exists(QStringLiteral("fil_tx.txt")));
    }

    void closedPortWritesNothing_data() {
        QTest::addColumn<int>("sendmode");
        QTest::newRow("characters") << 0;
        QTest::newRow("hex") << 1;
    }
    void closedPortWritesNothing() {
        QFETCH(int, sendmode);
        ScriptedComm<LineLogPort> link;
        link.comm.setPortOpen(false);
        link.port->log.clear();
        DemoState vars;
        vars.sendmode = static_cast<int16_t>(sendmode);
        QVERIFY(!senddata(link.comm, vars, QStringLiteral("D7:EF:")));
        // DTR may still move when the port is closed, but a write may not even be attempted:
        // LineLogPort would have logged it before the base class could turn it away.
        for (const QByteArray &entry : link.port->log)
            QVERIFY2(entry.startsWith("DTR"), entry.constData());
        QVERIFY(link.port->writes().isEmpty());
    }

    void replacesLongerFile() {
        QFile old(QStringLiteral("fil_tx.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new text on purpose: writing over it without truncating would leave "AB
        // older and much longer text".
        old.write("an older and much longer text");
        old.close();
        ScriptedComm<LineLogPort> link;
        link.port->log.clear();
        DemoState vars;
        QVERIFY(senddata(link.comm, vars, QStringLiteral("AB")));
        checkSent(link, "AB");
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")), QByteArray("AB"));
    }

    // Where the staging file cannot be made, written or read back, the bytes still go out.
    void stagingFails_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("read-only directory") << "readonly";
        QTest::newRow("directory that does not exist") << "missing";
        QTest::newRow("a directory named fil_tx.txt") << "directory";
    }
    void stagingFails() {
        QFETCH(QString, setup);
        QString path = QStringLiteral("fil_tx.txt");
        if (setup == u"readonly") {
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
            // Root can write whatever the mode bits say, so staging would succeed and the expected
            // failure would not come.
            if (::access(QFile::encodeName(m_dir->path()).constData(), W_OK) == 0)
                QSKIP("running as a user that writes into read-only directories");
        } else if (setup == u"missing") {
            path = QStringLiteral("missing/fil_tx.txt");
        } else {
            QVERIFY(QDir().mkdir(path));
            // With an entry inside, the directory can be neither removed by rmdir nor replaced by
            // a rename, so it goes on blocking the name.
            QFile inside(path + QStringLiteral("/inside"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.close();
        }
        ScriptedComm<LineLogPort> link;
        link.port->log.clear();
        DemoState vars;
        const QString text = QString::fromUtf8("中文AB");
        QString failure;
        QVERIFY(senddata(link.comm, vars, text, path, &failure));
        checkSent(link, hex("d6d0cec44142"));
        // The message gives the bare file name even where the path is "missing/fil_tx.txt". The
        // reason in the brackets depends on the row, so just the beginning is compared.
        QVERIFY2(failure.startsWith(QStringLiteral("暂存文件“fil_tx.txt”无法写入（")),
                 qPrintable(failure));
        // Called directly with the same unusable path, stagebytes still hands back the bytes it
        // was given.
        QCOMPARE(stagebytes(hex("d6d0cec4"), path).toHex(), QByteArray("d6d0cec4"));
        if (setup == u"directory")
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isFile());
        // No temporary file may stay behind. Directories are not listed, so the one named
        // fil_tx.txt does not count.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The staging file gets the mode a plain create gives it: a new file 0666 under the umask,
    // an existing file keeps its own.
    void stagingFileMode_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existing"); // the old file's mode; -1: none
        QTest::addColumn<int>("mode");
        // 0666 with the bits of 0022 cleared is 0644.
        QTest::newRow("new, umask 022") << 0022 << -1 << 0644;
        QTest::newRow("new, umask 002") << 0002 << -1 << 0664;
        QTest::newRow("new, umask 077") << 0077 << -1 << 0600;
        QTest::newRow("old 0640 kept") << 0022 << 0640 << 0640;
        QTest::newRow("old 0666 kept under umask 077") << 0077 << 0666 << 0666;
    }
    void stagingFileMode() {
        QFETCH(int, umask);
        QFETCH(int, existing);
        QFETCH(int, mode);
        if (existing >= 0) {
            QFile old(QStringLiteral("fil_tx.txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            // chmod is not subject to the umask, so the old file gets exactly the mode in the row.
            QCOMPARE(::chmod("fil_tx.txt", mode_t(existing)), 0);
        }
        // The umask belongs to the whole process, so it is put back before a QVERIFY can leave the
        // test; that is why the result of the send is first kept in a variable. The "::" is needed
        // because the fetched variable hides the function.
        const mode_t before = ::umask(mode_t(umask));
        ScriptedComm<LineLogPort> link;
        DemoState vars;
        const bool sent = senddata(link.comm, vars, QStringLiteral("AB"));
        ::umask(before);
        QVERIFY(sent);
        struct stat staged {};
        QCOMPARE(::stat("fil_tx.txt", &staged), 0);
        // st_mode also carries the file type; the mask leaves the permission, set-id and sticky
        // bits.
        QCOMPARE(int(staged.st_mode & 07777), mode);
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")), QByteArray("AB"));
    }

    // A staging file that cannot take the bytes (here a file size limit, as a full disk) leaves
    // no older file behind that could pass for this send, and says so; the bytes go out exactly.
    void stagingFileThatCannotBeWrittenLeavesNoStaleFile() {
        ScriptedComm<LineLogPort> link;
        DemoState vars;
        QVERIFY(senddata(link.comm, vars, QStringLiteral("old send")));
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")), QByteArray("old send"));
        link.port->log.clear();
        // Well above the limit of 8192 set below, so the file could take the start of the data but
        // not all of it.
        const QByteArray big(20000, 'x');
        QString failure;
        {
            FileSizeLimit limit(8192);
            QVERIFY(limit.isSet());
            QVERIFY(senddata(link.comm, vars, QString::fromLatin1(big), kStagingFile, &failure));
        }
        // One entry for each byte plus DTR- and DTR+, 20002 in all.
        QCOMPARE(link.port->log.size(), big.size() + 2);
        // The log was cleared but the port's own list was not: it still starts with "old send", so
        // the last 20000 bytes are compared.
        QCOMPARE(link.port->written().right(big.size()), big);
        QCOMPARE(failure,
                 QStringLiteral("暂存文件“fil_tx.txt”无法写入（文件过大（File too large）），"
                                "数据已照常发送。"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("fil_tx.txt")));
        // A partly written or temporary file must not remain either, under whatever name.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList());
        // The next send that can be staged is staged as before, and says nothing.
        failure.clear();
        QVERIFY(senddata(link.comm, vars, QStringLiteral("AB"), kStagingFile, &failure));
        QCOMPARE(failure, QString());
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")), QByteArray("AB"));
    }

    // A link where the staging file should be is replaced; its target is never written.
    void symlinkIsReplaced() {
        const QString other = m_dir->filePath(QStringLiteral("other.txt"));
        QFile target(other);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep me");
        target.close();
        QVERIFY(QFile::link(other, QStringLiteral("fil_tx.txt")));
        ScriptedComm<LineLogPort> link;
        link.port->log.clear();
        DemoState vars;
        QVERIFY(senddata(link.comm, vars, QString::fromUtf8("中")));
        checkSent(link, hex("d6d0"));
        const QFileInfo staged(QStringLiteral("fil_tx.txt"));
        // isFile() follows links and would hold for the old link too, so isSymLink() has to be
        // asked separately.
        QVERIFY(!staged.isSymLink());
        QVERIFY(staged.isFile());
        QCOMPARE(fileBytes(QStringLiteral("fil_tx.txt")).toHex(), QByteArray("d6d0"));
        QCOMPARE(fileBytes(other), QByteArray("keep me"));
    }
};

QTEST_GUILESS_MAIN(DataSender)
#include "tst_datasender.moc"
