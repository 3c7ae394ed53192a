#include "forms/demo/logic/batchrun.h"
#include "forms/demo/logic/commandlist.h"
#include "forms/demo/logic/moduleprofile.h"
#include "forms/demo/logic/rawcapture.h"
#include "forms/demo/logic/receivesave.h"
#include "forms/demo/logic/replywatch.h"
#include "forms/demo/logic/stagingfile.h"
#include "linktest/csvjournal.h"
#include "log/sessionlog.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/fullfolder.h"
#include "support/installbackend.h"
#include "support/scriptedport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

enum class Writer {
    SessionLog,
    RawCapture,
    CsvExport,
    ReceiveSave,
    StagingFile,
    CommandList,
    Profile,
    BatchCsv,
};
// What is found under the name the user gave.
enum class Found {
    PlantedLink,    // another user's link in a sticky folder anyone may write to
    OwnLink,        // our own link there
    FifoNoReader,   // a FIFO nobody reads
    FifoWithReader, // a FIFO somebody reads
    Device,         // a character device (as /dev/null)
    RegularFile,    // a file of ours
};

// What each writer writes, as it writes it.
const QByteArray kWritten = "written";

// Writes through `writer` to `path`; the reason when it refused.
std::optional<QString> writeWith(Writer writer, const QString &path) {
    switch (writer) {
    case Writer::SessionLog: {
        SessionLog log;
        auto error = log.start(path);
        log.note(QString::fromLatin1(kWritten));
        log.stop();
        return error;
    }
    case Writer::RawCapture: {
        PortRegistry registry;
        auto owned = std::make_unique<ScriptedPort>(QStringLiteral("scripted1"));
        ScriptedPort *port = owned.get();
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        comm.setCommPort(1);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        RawCapture capture(comm);
        auto error = capture.start(path);
        port->arrive(kWritten, false);
        capture.stop();
        return error;
    }
    case Writer::CsvExport: {
        CsvJournal journal;
        if (auto error = journal.begin())
            return error;
        return journal.exportTo(path, {}, LinkFigures{}, {});
    }
    case Writer::ReceiveSave:
        return savetext(path, QString::fromLatin1(kWritten), SaveEncoding::Utf8);
    case Writer::CommandList:
        return savecommandlist(path, {{QString::fromLatin1(kWritten), QString(), false, false, 0}});
    case Writer::Profile:
        return saveprofile(path, {QString(), QString(), QString(), QString::fromLatin1(kWritten)});
    case Writer::BatchCsv: {
        ReplyWatch watch;
        ProfileApply apply(
            watch, [](uint8_t) {}, [](const QByteArray &) {});
        // A port that does not open: one line, and the batch ends.
        BatchRun batch(apply, {[](int16_t) { return false; },
                               [] {},
                               [](int16_t) { return QString::fromLatin1(kWritten); },
                               {}});
        return batch.startPorts({}, {1}, path);
    }
    case Writer::StagingFile: {
        QString failure;
        stagebytes(kWritten, path, &failure);
        return failure.isEmpty() ? std::nullopt : std::optional<QString>(failure);
    }
    }
    return std::nullopt;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Found)

// Every file the tool writes is opened by one rule: never through a link another user planted
// in a sticky shared folder (whatever fs.protected_symlinks says), never anything but a regular
// file, never waiting for a reader; the staging file replaces whatever entry has its name.
class OutputFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_shared; // sticky and world-writable, root's, as /tmp is

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_shared = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(m_shared));
        QVERIFY(::chmod(QFile::encodeName(m_shared).constData(), 01777) == 0);
    }
    void cleanup() { m_dir.reset(); }

    void eachWriterTakesOnlyWhatItShould_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<Found>("found");
        const std::pair<Writer, const char *> writers[] = {
            {Writer::SessionLog, "session log"},   {Writer::RawCapture, "raw capture"},
            {Writer::CsvExport, "CSV export"},     {Writer::ReceiveSave, "receive area saved"},
            {Writer::StagingFile, "staging file"}, {Writer::CommandList, "command list"},
            {Writer::Profile, "module profile"},   {Writer::BatchCsv, "batch CSV"},
        };
        const std::pair<Found, const char *> kinds[] = {
            {Found::PlantedLink, "another user's link in /tmp"},
            {Found::OwnLink, "our own link in /tmp"},
            {Found::FifoNoReader, "FIFO, no reader"},
            {Found::FifoWithReader, "FIFO with a reader"},
            {Found::Device, "character device"},
            {Found::RegularFile, "regular file"},
        };
        for (const auto &[writer, writerName] : writers)
            for (const auto &[found, foundName] : kinds)
                QTest::addRow("%s, %s", writerName, foundName) << writer << found;
    }
    void eachWriterTakesOnlyWhatItShould() {
        QFETCH(Writer, writer);
        QFETCH(Found, found);
        if (found == Found::PlantedLink && ::geteuid() != 0)
            QSKIP("making another user's link needs root");
        const QString name = m_shared + QStringLiteral("/out.txt");
        // Root's file that a link leads to.
        const QString precious = m_dir->filePath(QStringLiteral("precious"));
        QVERIFY(writeFile(precious, "keep\n"));
        int reader = -1;
        switch (found) {
        case Found::PlantedLink:
        case Found::OwnLink:
            QVERIFY(QFile::link(precious, name));
            if (found == Found::PlantedLink)
                QVERIFY(::lchown(QFile::encodeName(name).constData(), kNobody, kNobody) == 0);
            break;
        case Found::FifoNoReader:
        case Found::FifoWithReader:
            QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0666) == 0);
            if (found == Found::FifoWithReader)
                reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK);
            break;
        case Found::Device:
            // A node of its own, like /dev/null's: a writer that replaced it harms nothing else.
            if (::mknod(QFile::encodeName(name).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("making a device node needs root");
            break;
        case Found::RegularFile:
            QVERIFY(writeFile(name, "old\n"));
            break;
        }
        const std::optional<QString> error = writeWith(writer, name);
        char got[64] = {};
        const ssize_t fromFifo = reader >= 0 ? ::read(reader, got, sizeof got) : -1;
        if (reader >= 0)
            ::close(reader);
        // A link another user planted never leads a write to its target.
        if (found != Found::OwnLink || writer == Writer::StagingFile)
            QCOMPARE(fileBytes(precious), QByteArray("keep\n"));
        QVERIFY2(fromFifo <= 0, got);
        QFileInfo there(name);
        if (writer == Writer::StagingFile) {
            // Whatever held the name is replaced by a file of the bytes, never written through.
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
            QVERIFY(there.isFile() && !there.isSymLink());
            QCOMPARE(fileBytes(name), kWritten);
            return;
        }
        const bool taken = found == Found::OwnLink || found == Found::RegularFile;
        QVERIFY2(error.has_value() != taken, qPrintable(error.value_or(QStringLiteral("none"))));
        if (taken) {
            const QString written = found == Found::OwnLink ? precious : name;
            const QByteArray mark =
                writer == Writer::CsvExport ? CsvJournal::columns().toUtf8() : kWritten;
            QVERIFY2(fileBytes(written).contains(mark), fileBytes(written).constData());
            return;
        }
        // The reason is the tool's own rule, not the kernel's (fs.protected_symlinks).
        const QString reason = found == Found::PlantedLink ? QStringLiteral("别的用户")
                                                           : QStringLiteral("只写入普通文件");
        QVERIFY2(error->contains(reason), qPrintable(*error));
        QCOMPARE(there.isSymLink(), found == Found::PlantedLink);
        if (found == Found::Device)
            QVERIFY(!there.isFile() && there.exists());
    }

    // A full disk, and the file removed under a running capture: told, once, in words that say
    // what happened, and the capture ends.
    void rawCaptureTellsWhyItStopped_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("disk full") << false;
        QTest::newRow("file removed") << true;
    }
    void rawCaptureTellsWhyItStopped() {
        QFETCH(bool, removed);
        std::unique_ptr<FullFolder> full;
        QString path = m_dir->filePath(QStringLiteral("capture.bin"));
        if (!removed) {
            full = std::make_unique<FullFolder>();
            if (!full->isValid())
                QSKIP("a full file system needs root and tmpfs");
            path = full->filePath(QStringLiteral("capture.bin"));
        }
        PortRegistry registry;
        auto owned = std::make_unique<ScriptedPort>(QStringLiteral("scripted1"));
        ScriptedPort *port = owned.get();
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        comm.setCommPort(1);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        RawCapture capture(comm);
        QSignalSpy failed(&capture, &RawCapture::failed);
        QSignalSpy activeChanged(&capture, &RawCapture::activeChanged);
        QCOMPARE(capture.start(path), std::nullopt);
        if (removed)
            QVERIFY(QFile::remove(path));
        port->arrive(QByteArray(100, 'z'), false);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 2 * RawCapture::kFlushMs + 500);
        QVERIFY(!capture.active());
        QCOMPARE(activeChanged.size(), 2);
        QCOMPARE(activeChanged.last().first().toBool(), false);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(removed ? QStringLiteral("文件已被删除或移走")
                                          : QStringLiteral("磁盘已满")),
                 qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("已停止保存原始数据")));
        port->arrive("more", false);
        capture.stop();
        QCOMPARE(failed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(OutputFile)
#include "tst_outputfile.moc"
