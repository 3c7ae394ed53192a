#include "serial/commerror.h"
#include "serial/deviceport.h"
#include "support/pty.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How another program marks the port as its own.
enum class Hold {
    Flock,            // picocom, tio, pyserial's exclusive mode
    LockFileDigits,   // minicom: LCK..name with the pid in ten digits
    LockFileQt,       // Qt: "pid\nprogram\nhost\n"
    LockFileBaseName, // a lock by the device's last name only
    Exclusive,        // screen: TIOCEXCL
    SerialLibrary,    // another QSerialPort: its own lock file, TIOCEXCL
};

QString lockName(const QString &device) {
    return QString(device).remove(0, 5).replace(u'/', u'_');
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A pid no process has: one that has just ended.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Another program with the device open at 4800 baud, raw, holding it as `how` says.
class Holder {
public:
    Holder(Hold how, const QString &device, const QString &lockFolder) {
        if (how == Hold::SerialLibrary) {
            m_serial = std::make_unique<QSerialPort>(device);
            m_serial->setBaudRate(4800);
            m_ok = m_serial->open(QIODevice::ReadWrite);
            m_fd = m_ok ? static_cast<int>(m_serial->handle()) : -1;
            return;
        }
        m_ownFd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_fd = m_ownFd;
        termios line{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &line) != 0)
            return;
        ::cfmakeraw(&line);
        ::cfsetspeed(&line, B4800);
        m_ok = ::tcsetattr(m_fd, TCSANOW, &line) == 0;
        const QByteArray pid = QByteArray::number(::getppid());
        switch (how) {
        case Hold::Flock:
            m_ok = m_ok && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
            break;
        case Hold::Exclusive:
            m_ok = m_ok && ::ioctl(m_fd, TIOCEXCL) == 0;
            break;
        case Hold::LockFileDigits:
            m_lockFile = lockFolder + QStringLiteral("/LCK..") + lockName(device);
            writeFile(m_lockFile, pid.rightJustified(10, ' ') + '\n');
            break;
        case Hold::LockFileQt:
            m_lockFile = lockFolder + QStringLiteral("/LCK..") + lockName(device);
            writeFile(m_lockFile, pid + "\nminiterm\nhost\n");
            break;
        case Hold::LockFileBaseName:
            m_lockFile = lockFolder + QStringLiteral("/LCK..") + QFileInfo(device).fileName();
            writeFile(m_lockFile, pid.rightJustified(10, ' ') + '\n');
            break;
        case Hold::SerialLibrary:
            break;
        }
    }
    ~Holder() {
        if (!m_lockFile.isEmpty())
            QFile::remove(m_lockFile);
        if (m_ownFd >= 0)
            ::close(m_ownFd);
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool isValid() const { return m_ok; }
    // What has come in for the holder so far.
    QByteArray readAll() const {
        // A QSerialPort reads as the event loop runs.
        QByteArray bytes = m_serial ? m_serial->readAll() : QByteArray();
        char chunk[256];
        ssize_t n = 0;
        while ((n = ::read(m_fd, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, n);
        return bytes;
    }
    speed_t speed() const {
        termios line{};
        ::tcgetattr(m_fd, &line);
        return ::cfgetospeed(&line);
    }

private:
    std::unique_ptr<QSerialPort> m_serial;
    int m_ownFd = -1;
    int m_fd = -1;
    QString m_lockFile;
    bool m_ok = false;
};

// Another descriptor's view of the marks on a device.
struct Marks {
    bool flocked = false;
    bool exclusive = false;
};

Marks marksOn(const QString &device) {
    Marks marks;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return marks;
    int exclusive = 0;
    marks.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    marks.flocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return marks;
}

QByteArray fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Hold)

// A serial device another program holds is refused as already open, and nothing is done to it;
// while the tool has a device open, it holds the same marks for the others.
class PortClaimPty : public QObject {
    Q_OBJECT

    QTemporaryDir m_lockFolder;

    static void addHoldRows(bool all) {
        QTest::addColumn<Hold>("how");
        QTest::newRow("flock (picocom)") << Hold::Flock;
        QTest::newRow("lock file, ten digits (minicom)") << Hold::LockFileDigits;
        QTest::newRow("TIOCEXCL (screen)") << Hold::Exclusive;
        if (!all)
            return;
        QTest::newRow("lock file, Qt's form") << Hold::LockFileQt;
        QTest::newRow("lock file by the last name") << Hold::LockFileBaseName;
        QTest::newRow("another QSerialPort") << Hold::SerialLibrary;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_lockFolder.isValid());
        // Readable to the unprivileged user the probe runs as.
        QVERIFY(QFile::setPermissions(m_lockFolder.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
        qputenv("RADIODEMO_LOCK_DIR", QFile::encodeName(m_lockFolder.path()));
    }

    void heldByAnotherProgram_data() { addHoldRows(true); }
    void heldByAnotherProgram() {
        QFETCH(Hold, how);
        Pty pty;
        QVERIFY(pty.isValid());
        Holder holder(how, pty.slavePath(), m_lockFolder.path());
        QVERIFY(holder.isValid());
        pty.write("0123456789");
        QTest::qWait(20);

        DevicePort port(pty.slavePath());
        const std::optional<CommError> error = port.open(LineSettings{});
        QVERIFY(error);
        QCOMPARE(error->number, commerror::kPortAlreadyOpen);
        QVERIFY(!port.isOpen());
        // Nothing was read from the line, and its settings are the holder's.
        QCOMPARE(holder.readAll(), QByteArray("0123456789"));
        QCOMPARE(holder.speed(), speed_t(B4800));
    }

    // As an unprivileged user, whom TIOCEXCL stops at the open itself.
    void heldByAnotherProgramAsAnotherUser_data() { addHoldRows(false); }
    void heldByAnotherProgramAsAnotherUser() {
        QFETCH(Hold, how);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty() || ::geteuid() != 0)
            QSKIP("needs root and setpriv to run the probe as another user");
        Pty pty;
        QVERIFY(pty.isValid());
        QVERIFY(::chmod(pty.slavePath().toLocal8Bit().constData(), 0666) == 0);
        Holder holder(how, pty.slavePath(), m_lockFolder.path());
        QVERIFY(holder.isValid());
        QProcess probe;
        probe.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"),
                              QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/radiodemo_probe_open"),
                              pty.slavePath()});
        QVERIFY(probe.waitForFinished(20000));
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(0) == QString::number(commerror::kPortAlreadyOpen),
                 qPrintable(lines.join(u'|') + probe.readAllStandardError()));
        QCOMPARE(holder.speed(), speed_t(B4800));
    }

    // What another user may plant under the lock file's name in the world-writable folder is
    // never waited on nor followed: it counts as a lock that cannot be read, and the opening
    // says the port is taken at once.
    void plantedLockFileIsNeverWaitedOn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO nobody writes") << QStringLiteral("fifo");
        QTest::newRow("link to a file of a live pid") << QStringLiteral("link");
    }
    void plantedLockFileIsNeverWaitedOn() {
        QFETCH(QString, kind);
        Pty pty;
        QVERIFY(pty.isValid());
        const QString file =
            m_lockFolder.filePath(QStringLiteral("LCK..") + lockName(pty.slavePath()));
        const QString pidFile = m_lockFolder.filePath(QStringLiteral("pid"));
        if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0644) == 0);
        } else {
            writeFile(pidFile, QByteArray::number(::getppid()).rightJustified(10, ' ') + '\n');
            QVERIFY(QFile::link(pidFile, file));
        }
        DevicePort port(pty.slavePath());
        const std::optional<CommError> error = port.open(LineSettings{});
        QVERIFY(error);
        QCOMPARE(error->number, commerror::kPortAlreadyOpen);
        QVERIFY(!port.isOpen());
        QVERIFY(QFileInfo(file).isSymLink() == (kind == QLatin1String("link")));
        QFile::remove(file);
        QFile::remove(pidFile);
    }

    // A lock file whose process has ended is no mark: the port opens, and the file is the tool's.
    void staleLockFileIsNoMark() {
        Pty pty;
        QVERIFY(pty.isValid());
        const QString file =
            m_lockFolder.filePath(QStringLiteral("LCK..") + lockName(pty.slavePath()));
        writeFile(file, QByteArray::number(deadPid()).rightJustified(10, ' ') + '\n');
        DevicePort port(pty.slavePath());
        QVERIFY(!port.open(LineSettings{}));
        QCOMPARE(fileText(file).trimmed(), QByteArray::number(::getpid()));
        port.close();
        QVERIFY(!QFile::exists(file));
    }

    // While open, others see the flock, TIOCEXCL and the lock file, and a second port of this
    // process is refused; the marks go with the port, closed or lost.
    void marksHeldWhileOpen_data() {
        QTest::addColumn<bool>("lose");
        QTest::newRow("closed") << false;
        QTest::newRow("device lost") << true;
    }
    void marksHeldWhileOpen() {
        QFETCH(bool, lose);
        Pty pty;
        QVERIFY(pty.isValid());
        const QString device = pty.slavePath();
        const QString file = m_lockFolder.filePath(QStringLiteral("LCK..") + lockName(device));
        DevicePort port(device);
        QSignalSpy lost(&port, &PortBackend::lost);
        QVERIFY(!port.open(LineSettings{}));

        const Marks held = marksOn(device);
        QVERIFY(held.flocked);
        QVERIFY(held.exclusive);
        QCOMPARE(fileText(file), QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
        DevicePort second(device);
        const std::optional<CommError> refused = second.open(LineSettings{});
        QVERIFY(refused);
        QCOMPARE(refused->number, commerror::kPortAlreadyOpen);

        if (lose) {
            pty.closeMaster();
            QVERIFY(lost.wait(5000));
        } else {
            port.close();
        }
        QVERIFY(!QFile::exists(file));
        if (lose)
            return; // the device is gone with its marks
        const Marks after = marksOn(device);
        QVERIFY(!after.flocked);
        QVERIFY(!after.exclusive);
        QVERIFY(!second.open(LineSettings{}));
    }
};

QTEST_GUILESS_MAIN(PortClaimPty)
#include "tst_portclaim_pty.moc"
