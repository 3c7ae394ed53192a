#include "log/sessionlog.h"
#include "packetview/burstlines.h"
#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "support/installbackend.h"
#include "support/pty.h"
#include "support/scriptedport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A device that takes what it is given slowly: `pending` bytes wait until the test lets them go.
class SlowPort : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    qint64 pendingOutput() const override { return pending; }
    qint64 dropPendingOutput() override { return std::exchange(pending, 0); }
    void write(const QByteArray &bytes) override {
        ScriptedPort::write(bytes);
        pending += bytes.size();
    }
    qint64 pending = 0;
};

QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The traffic lines among `lines`: their time, word and bytes.
struct Traffic {
    QDateTime at;
    QString kind;
    QString bytes;
    QString text;
};
QList<Traffic> trafficOf(const QStringList &lines) {
    static const QRegularExpression traffic(QStringLiteral(
        "^(\\S+ \\S+) (发数据|收数据|发命令|收应答) \\d+ ([0-9A-F:]+)(?: (\\|.*\\|))?$"));
    QList<Traffic> found;
    for (const QString &line : lines)
        if (const QRegularExpressionMatch m = traffic.match(line); m.hasMatch())
            found.append(
                {QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 m.captured(2), m.captured(3), m.captured(4)});
    return found;
}

// The session log and the packet view, side by side on one serial control.
struct BothViews {
    explicit BothViews(MSComm &comm, const QString &logPath) : lines(comm) {
        log.follow(comm);
        if (const auto error = log.start(logPath))
            qWarning() << *error;
        QObject::connect(&lines, &BurstLines::line, &lines,
                         [this](const QString &line) { viewed << line; });
    }
    // Every burst ended; the log's lines in the file.
    QStringList logged(const QString &path) {
        lines.endBurst();
        log.stop();
        return fileLines(path);
    }

    SessionLog log;
    BurstLines lines;
    QStringList viewed;
};

} // namespace

// What the session log and the packet view say happened on the line: the same lines from the
// same rule, in the order things happened.
class TestBurstLines : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString logPath() const { return m_dir->filePath(QStringLiteral("session.log")); }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    // A far end that echoes each packet at once: the packet's line comes before its echo's,
    // stamped no later, in both.
    void echoComesAfterWhatItEchoes() {
        Pty pty;
        QVERIFY(pty.isValid());
        PortRegistry registry;
        registry.map(1, pty.slavePath());
        MSComm comm(registry);
        comm.setCommPort(1);
        comm.setSettings(QStringLiteral("115200,n,8,1"));
        comm.setDTREnable(false);
        BothViews views(comm, logPath());
        comm.setPortOpen(true);
        constexpr int kPackets = 20;
        for (int i = 0; i < kPackets; ++i) {
            const QByteArray packet = QByteArray("packet ") + QByteArray::number(10 + i);
            comm.setOutput(packet);
            const QByteArray echo = pty.read(int(packet.size()));
            QCOMPARE(echo, packet);
            pty.write(echo);
            // The next packet after a pause, so that each makes bursts of its own.
            QTest::qWait(BurstGrouper::kGapMs * 2);
        }
        const QStringList logged = views.logged(logPath());
        for (const QStringList &lines : {logged, views.viewed}) {
            const QList<Traffic> traffic = trafficOf(lines);
            QCOMPARE(traffic.size(), 2 * kPackets);
            for (qsizetype i = 0; i < kPackets; ++i) {
                const Traffic &sent = traffic[2 * i];
                const Traffic &echo = traffic[2 * i + 1];
                QCOMPARE(sent.kind, QStringLiteral("发数据"));
                QCOMPARE(echo.kind, QStringLiteral("收数据"));
                QCOMPARE(sent.bytes, echo.bytes);
                QVERIFY2(sent.at <= echo.at, qPrintable(lines.join(u'\n')));
            }
            for (qsizetype i = 1; i < traffic.size(); ++i)
                QVERIFY2(traffic[i - 1].at <= traffic[i].at, qPrintable(lines.join(u'\n')));
        }
        // The same lines (each stamps with its own look at the clock: they may be a millisecond
        // apart).
        const auto bodies = [](const QStringList &lines) {
            QStringList out;
            for (const QString &line : lines)
                out << line.section(u' ', 2);
            return out;
        };
        QCOMPARE(bodies(views.viewed), bodies(logged.filter(QStringLiteral("数据"))));
    }

    // A direction's text ends where bytes were dropped and where the port opens: the first byte
    // of a character left from before shows as ".", and is never joined to the next bytes, in
    // the log and in the view alike.
    void textEndsWhereTheLineBreaks_data() {
        QTest::addColumn<QString>("between");
        QTest::newRow("a stopped send") << QStringLiteral("stop");
        QTest::newRow("the port closed and opened") << QStringLiteral("reopen");
    }
    void textEndsWhereTheLineBreaks() {
        QFETCH(QString, between);
        PortRegistry registry;
        auto owned = std::make_unique<SlowPort>(QStringLiteral("slow"));
        SlowPort *port = owned.get();
        installBackend(registry, 1, std::move(owned));
        MSComm comm(registry);
        comm.setCommPort(1);
        comm.setDTREnable(false);
        BothViews views(comm, logPath());
        comm.setPortOpen(true);
        const bool stop = between == QStringLiteral("stop");
        comm.setOutput(stop ? QByteArray("AB\xE8"
                                         "12")
                            : QByteArray("AB\xE8"));
        port->pending = stop ? 2 : 0; // "AB" and the lead byte 0xE8 went
        // At once, with no pause between what went before and what comes after.
        if (stop) {
            QCOMPARE(comm.dropPendingOutput(), qint64(2));
        } else {
            comm.setPortOpen(false);
            comm.setPortOpen(true);
        }
        comm.setOutput("odd");
        port->pending = 0;
        QTRY_COMPARE(views.viewed.size(), 2);
        const QStringList logged = views.logged(logPath());
        for (const QStringList &lines : {logged, views.viewed}) {
            QStringList texts;
            for (const Traffic &line : trafficOf(lines))
                texts << line.text;
            const QStringList expected{QStringLiteral("|AB.|"), QStringLiteral("|odd|")};
            QVERIFY2(texts == expected, qPrintable(lines.join(u'\n')));
        }
    }
};

QTEST_GUILESS_MAIN(TestBurstLines)
#include "tst_burstlines_pty.moc"
