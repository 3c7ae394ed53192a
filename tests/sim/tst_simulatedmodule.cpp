#include "serial/mscomm.h"
#include "serial/portregistry.h"
#include "sim/radiolink.h"
#include "sim/simulatedmodule.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

namespace {

struct Arrival {
    QByteArray bytes;
    bool dsr = false;
    qint64 atUs = 0;           // on the recorder's clock
    qsizetype takenBefore = 0; // bytes the module had taken from the tool by then
};

// Everything the module delivers, with the DSR level at each delivery, and what it takes. Its
// clock is its own, started with it, unless it is given the module's.
class Recorder {
public:
    explicit Recorder(SimulatedModule &module, std::function<qint64()> clock = {})
        : m_module(module), m_now(std::move(clock)) {
        m_clock.start();
        if (!m_now)
            m_now = [this] { return m_clock.nsecsElapsed() / 1000; };
        QObject::connect(&module, &PortBackend::received, &m_context, [this](const QByteArray &b) {
            m_arrivals.append({b, m_module.dsr(), m_now(), m_taken[0].size() + m_taken[1].size()});
        });
        QObject::connect(&module, &SimulatedModule::tookFromTool, &m_context,
                         [this](const QByteArray &b, bool dtr) { m_taken[dtr ? 1 : 0] += b; });
    }

    QByteArray all() const {
        QByteArray bytes;
        for (const Arrival &a : m_arrivals)
            bytes += a.bytes;
        return bytes;
    }
    // The bytes delivered while DSR had the given level.
    QByteArray with(bool dsr) const {
        QByteArray bytes;
        for (const Arrival &a : m_arrivals)
            if (a.dsr == dsr)
                bytes += a.bytes;
        return bytes;
    }
    const QList<Arrival> &arrivals() const { return m_arrivals; }
    // What the module took from the tool with DTR at this level, since it was made.
    const QByteArray &taken(bool dtrRaised) const { return m_taken[dtrRaised ? 1 : 0]; }
    qint64 nowUs() const { return m_now(); }
    void clear() { m_arrivals.clear(); }
    bool waitFor(qsizetype count, int timeoutMs = 5000) const {
        return QTest::qWaitFor([&] { return all().size() >= count; }, timeoutMs);
    }

private:
    SimulatedModule &m_module;
    QObject m_context;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    QList<Arrival> m_arrivals;
    QByteArray m_taken[2];
};

LineSettings at(int baud) {
    LineSettings settings;
    settings.baud = baud;
    return settings;
}

qint64 byteUs(int baud) {
    return 10'000'000LL / baud;
}

// The line's own arithmetic, ten bits a byte: the time `bytes` take, rounded up, and the whole
// bytes over it in `us`.
qint64 lineUs(qint64 bytes, int baud) {
    return (bytes * 10'000'000LL + baud - 1) / baud;
}
qint64 bytesIn(qint64 us, int baud) {
    return us <= 0 ? 0 : us * baud / 10'000'000LL;
}

// A clock the test moves by hand. The module's timers fire as ever; each of its looks reads this
// clock, so a look comes as late on the line as the test makes it.
struct HandClock {
    qint64 us = 1'000'000;
    std::function<qint64()> reader() {
        return [this] { return us; };
    }
};

// How far the hand clock moves between looks: as if the event loop had been held up that long.
constexpr qint64 kLateSteps[] = {700, 3300, 12'000, 1500, 45'000, 260, 9000};

// The far side of the radio, played by the test: it keeps what the module transmits, and the
// module hears what the test gives it.
class HandLink : public RadioLink {
public:
    void powerOn(int) override {}
    void powerOff() override {}
    void tune(const QByteArray &) override {}
    void transmit(const QByteArray &payload) override {
        sent += payload;
        packetSizes << payload.size();
    }
    uint16_t identity() const override { return 0x1234; }
    uint16_t destination() const override { return 0x5678; }
    void give(const QByteArray &payload) { emit heard(payload); }

    QByteArray sent;
    QList<qsizetype> packetSizes;
};

// 64 bytes that differ from the next 64, so that a byte out of place shows.
QByteArray segmentNumber(qsizetype n) {
    QByteArray bytes(SimulatedModule::kAirPacketBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((n * 7 + i) & 0xFF);
    return bytes;
}

} // namespace

class TestSimulatedModule : public QObject {
    Q_OBJECT

    // Opens the module, lets its start report pass and raises DTR, as the tool leaves it.
    static bool openQuiet(SimulatedModule &module, Recorder &recorder, int baud) {
        if (module.open(at(baud)).has_value())
            return false;
        module.setDtr(true);
        if (!recorder.waitFor(2) || !QTest::qWaitFor([&] { return !module.dsr(); }))
            return false;
        recorder.clear();
        return true;
    }

    // The same on the hand clock, which then stands past DSR's drop.
    static bool openOnHandClock(SimulatedModule &module, HandClock &clock, Recorder &recorder,
                                int baud) {
        module.setClock(clock.reader());
        if (module.open(at(baud)).has_value())
            return false;
        module.setDtr(true);
        clock.us += SimulatedModule::kStartedReportMs * 1000LL;
        // The clock goes on a millisecond a look while the module starts.
        for (int look = 0; recorder.all().size() < 2 || module.dsr(); ++look) {
            if (look == 5000)
                return false;
            clock.us += 1000;
            if (QTest::qWaitFor([&] { return recorder.all().size() >= 2 && !module.dsr(); }, 2))
                break;
        }
        recorder.clear();
        return true;
    }

    // Bytes handed over never come before the line has carried them.
    static bool neverEarly(const Recorder &recorder, qint64 lineStartUs, int baud) {
        qint64 handed = 0;
        for (const Arrival &a : recorder.arrivals()) {
            handed += a.bytes.size();
            if (handed > bytesIn(a.atUs - lineStartUs, baud))
                return false;
        }
        return true;
    }

private slots:
    void reportsStartedAfterOpening() {
        SimulatedModule module;
        Recorder recorder(module);
        const qint64 openedUs = recorder.nowUs();
        QVERIFY(!module.open(at(1200)).has_value());
        QVERIFY(module.isOpen());
        QVERIFY(!module.dsr());
        QVERIFY(recorder.waitFor(2));
        QCOMPARE(recorder.all().toHex(), QByteArray("d7fd"));
        QVERIFY(recorder.arrivals().first().atUs - openedUs >=
                SimulatedModule::kStartedReportMs * 1000LL);
        QCOMPARE(recorder.with(true).toHex(), QByteArray("d7fd"));
        QTRY_VERIFY(!module.dsr());
        // A second open of an open module is refused, as a busy port is.
        QVERIFY(module.open(at(1200)).has_value());
    }

    void answersCommands_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("D7EF") << QByteArray("d7ef") << QByteArray("d7ef433000433000");
        QTest::newRow("D7F4") << QByteArray("d7f4") << QByteArray("d7f41234");
        QTest::newRow("D7E3") << QByteArray("d7e3") << QByteArray("d7e35678");
        QTest::newRow("D7EC") << QByteArray("d7ec")
                              << QByteArray("SIM-1.00").toHex().prepend("d7ec");
        QTest::newRow("41D7F4") << QByteArray("41d7f4") << QByteArray("d7f41234");
        QTest::newRow("D7EFD7F4") << QByteArray("d7efd7f4")
                                  << QByteArray("d7ef433000433000d7f41234");
        QTest::newRow("D7F1435025435025") << QByteArray("d7f1435025435025") << QByteArray("d7fa");
        QTest::newRow("D7F1480000400000") << QByteArray("d7f1480000400000") << QByteArray("d7fa");
        QTest::newRow("D7F1399975433000") << QByteArray("d7f1399975433000") << QByteArray("d7ff");
        QTest::newRow("D7F1433000480025") << QByteArray("d7f1433000480025") << QByteArray("d7ff");
        QTest::newRow("D7F14A3000433000") << QByteArray("d7f14a3000433000") << QByteArray("d7ff");
        QTest::newRow("D7F1433010433000") << QByteArray("d7f1433010433000") << QByteArray("d7f7");
        QTest::newRow("D7F1433000433005") << QByteArray("d7f1433000433005") << QByteArray("d7f7");
        QTest::newRow("D75A") << QByteArray("d75a") << QByteArray("d7155a");
        QTest::newRow("D7D7") << QByteArray("d7d7") << QByteArray("d715d7");
    }

    // Replies come with DSR asserted for every one of their bytes, and DSR drops afterwards.
    void answersCommands() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 19200));
        QSignalSpy changes(&module, &PortBackend::dsrChanged);
        module.write(QByteArray::fromHex(sent));
        QVERIFY(recorder.waitFor(reply.size() / 2));
        QTRY_VERIFY(!module.dsr());
        QCOMPARE(recorder.all().toHex(), reply);
        QCOMPARE(recorder.with(true).toHex(), reply);
        // Each change of DSR is told as it happens: up for the replies, down after.
        QVERIFY(changes.size() >= 2 && changes.size() % 2 == 0);
        for (qsizetype i = 0; i < changes.size(); ++i)
            QCOMPARE(changes[i].first().toBool(), i % 2 == 0);
    }

    // The set command may come in pieces while the line does not fall silent (at 1200 baud the
    // first two pieces take 42 ms on the line): the module waits for its six bytes.
    void setFrequencyChangesTheNextFrequencyReply() {
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 1200));
        module.write(QByteArray::fromHex("d7f143"));
        module.write(QByteArray::fromHex("5025"));
        QVERIFY(!recorder.waitFor(1, 10));
        module.write(QByteArray::fromHex("435050"));
        QVERIFY(recorder.waitFor(2));
        QCOMPARE(recorder.all().toHex(), QByteArray("d7fa"));
        QCOMPARE(module.frequency().toHex(), QByteArray("435025435050"));
        recorder.clear();
        module.write(QByteArray::fromHex("d7ef"));
        QVERIFY(recorder.waitFor(8));
        QCOMPARE(recorder.all().toHex(), QByteArray("d7ef435025435050"));
    }

    // A frame cut short is dropped once the line has been silent for a few character times
    // (2 ms at 19200 baud); what comes next is answered as usual.
    void partialFrameDroppedAfterSilence_data() {
        QTest::addColumn<QByteArray>("cut");
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("d7f14330 | d7ef")
            << QByteArray("d7f14330") << QByteArray("d7ef") << QByteArray("d7ef433000433000");
        QTest::newRow("d7f1433025 | d7f4d7e3")
            << QByteArray("d7f1433025") << QByteArray("d7f4d7e3") << QByteArray("d7f41234d7e35678");
        QTest::newRow("d7 | f4d7e3")
            << QByteArray("d7") << QByteArray("f4d7e3") << QByteArray("d7e35678");
        QTest::newRow("d7f1 | d7f1435025435025")
            << QByteArray("d7f1") << QByteArray("d7f1435025435025") << QByteArray("d7fa");
    }
    void partialFrameDroppedAfterSilence() {
        QFETCH(QByteArray, cut);
        QFETCH(QByteArray, next);
        QFETCH(QByteArray, reply);
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 19200));
        module.write(QByteArray::fromHex(cut));
        QVERIFY(!recorder.waitFor(1, 30));
        module.write(QByteArray::fromHex(next));
        QVERIFY(recorder.waitFor(reply.size() / 2));
        QVERIFY(!recorder.waitFor(reply.size() / 2 + 1, 50));
        QCOMPARE(recorder.all().toHex(), reply);
        QCOMPARE(recorder.with(true).toHex(), reply);
    }

    void refusedFrequencyKeepsTheOldOne_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("D7F1500000433000") << QByteArray("d7f1500000433000");
        QTest::newRow("D7F1433010433000") << QByteArray("d7f1433010433000");
        QTest::newRow("D7F143300043300F") << QByteArray("d7f143300043300f");
    }

    void refusedFrequencyKeepsTheOldOne() {
        QFETCH(QByteArray, sent);
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 19200));
        module.write(QByteArray::fromHex(sent));
        QVERIFY(recorder.waitFor(2));
        recorder.clear();
        module.write(QByteArray::fromHex("d7ef"));
        QVERIFY(recorder.waitFor(8));
        QCOMPARE(recorder.all().toHex(), QByteArray("d7ef433000433000"));
    }

    void pacesBytesAtTheBaudRate_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("1200") << 1200;
        QTest::newRow("4800") << 4800;
    }

    // Ten bits a byte: a lower bound only, a loaded machine may deliver later (and then several
    // bytes at once: the line's time goes on from each byte's end, not from the look that found
    // it). The command's two bytes, the pause, the reply's eight.
    void pacesBytesAtTheBaudRate() {
        QFETCH(int, baud);
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, baud));
        const qint64 sentUs = recorder.nowUs();
        module.write(QByteArray::fromHex("d7ef"));
        QVERIFY(recorder.waitFor(8));
        const qint64 lastUs = recorder.arrivals().last().atUs - sentUs;
        QVERIFY2(lastUs >= lineUs(2 + 8, baud) + SimulatedModule::kReplyMs * 1000LL,
                 qPrintable(QStringLiteral("8 bytes after %1 us").arg(lastUs)));
    }

    // What the tool writes leaves at the line's pace, as from the PC's UART: it waits meanwhile,
    // can be dropped, and a query behind a payload is answered once the payload has gone.
    void takesBytesAtTheLinesPace_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("payload");
        QTest::newRow("1200 baud, a second of payload") << 1200 << 120;
        QTest::newRow("9600 baud, a second of payload") << 9600 << 960;
    }
    void takesBytesAtTheLinesPace() {
        QFETCH(int, baud);
        QFETCH(int, payload);
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, baud));
        module.setDtr(false);
        const qint64 sentUs = recorder.nowUs();
        for (int i = 0; i < payload; ++i)
            module.write(QByteArray(1, 'p'));
        module.setDtr(true);
        module.write(QByteArray::fromHex("d7ef"));
        QCOMPARE(module.pendingOutput(), qint64(payload + 2));
        QTRY_VERIFY(module.pendingOutput() < payload / 2);
        QVERIFY(module.pendingOutput() > 0);
        QVERIFY(recorder.with(true).isEmpty());
        QVERIFY(recorder.waitFor(payload + 8));
        QCOMPARE(module.pendingOutput(), qint64(0));
        QCOMPARE(recorder.with(true).toHex(), QByteArray("d7ef433000433000"));
        // The reply came after all the payload and the query had been on the line.
        qint64 replyUs = 0;
        for (const Arrival &a : recorder.arrivals())
            if (a.dsr && replyUs == 0)
                replyUs = a.atUs;
        QVERIFY2(replyUs - sentUs >= (payload + 2) * byteUs(baud),
                 qPrintable(QStringLiteral("replied after %1 us").arg(replyUs - sentUs)));
        QCOMPARE(recorder.taken(false), QByteArray(payload, 'p'));

        // Dropped part way: what had come over stays taken, the rest never comes.
        recorder.clear();
        module.setDtr(false);
        module.write(QByteArray(payload, 'q'));
        QTRY_VERIFY(module.pendingOutput() < payload * 3 / 4);
        const qint64 dropped = module.dropPendingOutput();
        QVERIFY(dropped > 0);
        QCOMPARE(module.pendingOutput(), qint64(0));
        const qsizetype taken = recorder.taken(false).size() - payload;
        QCOMPARE(taken + dropped, qint64(payload));
        QTest::qWait(200);
        QCOMPARE(recorder.taken(false).size() - payload, taken);
    }

    // Payload written while DTR is low comes back from the peer as payload, after the air time.
    void echoesPayloadWithDsrLow() {
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 1200));
        module.setDtr(false);
        const qint64 sentUs = recorder.nowUs();
        module.write("he");
        module.write(QByteArray::fromHex("d7ef")); // not a command while DTR is low
        module.write("llo");
        module.setDtr(true);
        QVERIFY(recorder.waitFor(7));
        QCOMPARE(recorder.all(), QByteArray("he\xd7\xefllo"));
        QVERIFY(recorder.with(true).isEmpty());
        QVERIFY(recorder.arrivals().first().atUs - sentUs >= 7 * byteUs(1200));
        QVERIFY(!recorder.waitFor(8, 200));
    }

    // A reply and an echo that follow each other keep their own DSR levels.
    void replyAndPayloadDoNotShareDsr() {
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(openQuiet(module, recorder, 9600));
        module.write(QByteArray::fromHex("d7f4"));
        module.setDtr(false);
        module.write("xyz");
        module.setDtr(true);
        module.write(QByteArray::fromHex("d7e3"));
        QVERIFY(recorder.waitFor(11));
        QTRY_VERIFY(!module.dsr());
        QCOMPARE(recorder.with(true).toHex(), QByteArray("d7f41234d7e35678"));
        QCOMPARE(recorder.with(false), QByteArray("xyz"));
    }

    void closingStopsEverything() {
        SimulatedModule module;
        Recorder recorder(module);
        QVERIFY(!module.open(at(1200)).has_value());
        module.close(); // before the start report
        QVERIFY(!module.isOpen());
        QVERIFY(!recorder.waitFor(1, SimulatedModule::kStartedReportMs + 200));

        QVERIFY(openQuiet(module, recorder, 1200));
        module.write(QByteArray::fromHex("d7ec"));
        module.setDtr(false);
        module.write(QByteArray(50, 'p')); // comes back well over a second later
        QVERIFY(recorder.waitFor(1));
        module.close();
        QVERIFY(!module.dsr());
        const qsizetype got = recorder.all().size();
        QVERIFY(got < 60);
        QTest::qWait(300);
        QCOMPARE(recorder.all().size(), got);
        module.write(QByteArray::fromHex("d7ef")); // on a closed module
        QVERIFY(!recorder.waitFor(got + 1, 200));

        // Opened again, it starts afresh with its start report.
        recorder.clear();
        QVERIFY(!module.open(at(19200)).has_value());
        QVERIFY(recorder.waitFor(2));
        QCOMPARE(recorder.all().toHex(), QByteArray("d7fd"));
    }

    // Through the serial control, as the tool sees it: DSRHolding tells replies from payload.
    void throughTheSerialControl() {
        PortRegistry registry;
        registry.registerKind(QStringLiteral("sim"),
                              [] { return std::make_unique<SimulatedModule>(); });
        registry.map(2, QStringLiteral("sim"));
        MSComm comm(registry);
        comm.setSettings(QStringLiteral("2400,n,8,1"));
        comm.setCommPort(2);
        comm.setRThreshold(1);
        comm.setInputLen(0);
        comm.setInputMode(MSComm::comInputModeBinary);
        QByteArray replies;
        QByteArray payload;
        QObject::connect(&comm, &MSComm::OnComm, &comm, [&] {
            const bool dsr = comm.DSRHolding();
            (dsr ? replies : payload) += comm.InputBytes();
        });
        comm.setPortOpen(true);
        QVERIFY(comm.PortOpen());
        QCOMPARE(comm.backend()->name(), QStringLiteral("sim"));
        QTRY_COMPARE(replies.toHex(), QByteArray("d7fd"));
        QTRY_VERIFY(!comm.DSRHolding());

        comm.setOutput(QByteArray::fromHex("d7ec"));
        QTRY_COMPARE(replies.toHex(), QByteArray("SIM-1.00").toHex().prepend("d7fdd7ec"));
        comm.setDTREnable(false);
        for (char byte : QByteArray("AB\xd7\xf4"))
            comm.setOutput(QByteArray(1, byte));
        comm.setDTREnable(true);
        QTRY_COMPARE(payload, QByteArray("AB\xd7\xf4"));
        QCOMPARE(replies.size(), 12);

        comm.setPortOpen(false);
        QVERIFY(!comm.DSRHolding());
        QSignalSpy events(&comm, &MSComm::OnComm);
        comm.setOutput(QByteArray::fromHex("d7ef"));
        QVERIFY(!events.wait(200));
    }

    // Heard payload goes to the tool back to back at the line's pace however late the module
    // looks: by any time the bytes handed over are what the baud rate gives since the first began
    // (heard at once), or lag it by no more than the lateness of a look (heard at the line's rate
    // but each piece late), never more with the length of the run.
    void handsOverAtTheLinesPaceHoweverLateItLooks_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("heardAtOnce");
        QTest::newRow("115200, a second heard at once") << 115200 << true;
        QTest::newRow("921600, a second heard at once") << 921600 << true;
        QTest::newRow("921600, heard at the line's rate, late") << 921600 << false;
    }
    void handsOverAtTheLinesPaceHoweverLateItLooks() {
        QFETCH(int, baud);
        QFETCH(bool, heardAtOnce);
        HandClock clock;
        auto owned = std::make_unique<HandLink>();
        HandLink &link = *owned;
        SimulatedModule module(std::move(owned), QStringLiteral("sim"));
        Recorder recorder(module, clock.reader());
        QVERIFY(openOnHandClock(module, clock, recorder, baud));
        module.setDtr(false);
        const qsizetype segments = baud / 10 / SimulatedModule::kAirPacketBytes;
        const qint64 total = segments * SimulatedModule::kAirPacketBytes;
        const qint64 startUs = clock.us;
        QByteArray given;
        // Each piece once the line could have carried the ones before it.
        const auto giveDue = [&] {
            while (given.size() < total &&
                   (heardAtOnce || given.size() <= bytesIn(clock.us - startUs, baud))) {
                const QByteArray piece =
                    segmentNumber(given.size() / SimulatedModule::kAirPacketBytes);
                given += piece;
                link.give(piece);
            }
        };
        const qint64 mostLateUs = *std::max_element(std::begin(kLateSteps), std::end(kLateSteps));
        giveDue();
        for (std::size_t step = 0; recorder.all().size() < total; ++step) {
            clock.us += kLateSteps[step % std::size(kLateSteps)];
            giveDue();
            const qint64 carried = std::min(total, bytesIn(clock.us - startUs, baud));
            if (heardAtOnce) {
                QTRY_COMPARE(recorder.all().size(), carried);
            } else {
                const qint64 least = bytesIn(clock.us - startUs - mostLateUs, baud) -
                                     SimulatedModule::kAirPacketBytes;
                QTRY_VERIFY2(recorder.all().size() >= std::min(least, total),
                             qPrintable(QStringLiteral("%1 of %2 bytes carried")
                                            .arg(recorder.all().size())
                                            .arg(carried)));
            }
            QVERIFY(step < 100'000);
        }
        QVERIFY(neverEarly(recorder, startUs, baud));
        QCOMPARE(recorder.all(), given);
        QVERIFY(recorder.with(true).isEmpty());
    }

    // What the tool writes is taken at the line's pace however late the module looks, through
    // DTR changes: by any time the bytes taken are what the baud rate gives since the first
    // byte was written, the rest still waiting; the payload goes on the air in 64-byte packets.
    void takesAtTheLinesPaceHoweverLateItLooks_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("115200") << 115200;
        QTest::newRow("921600") << 921600;
    }
    void takesAtTheLinesPaceHoweverLateItLooks() {
        QFETCH(int, baud);
        HandClock clock;
        auto owned = std::make_unique<HandLink>();
        HandLink &link = *owned;
        SimulatedModule module(std::move(owned), QStringLiteral("sim"));
        Recorder recorder(module, clock.reader());
        QVERIFY(openOnHandClock(module, clock, recorder, baud));
        // A second of the line: payload in pieces, a command in the middle, more payload.
        const qsizetype pieces = baud / 10 / SimulatedModule::kAirPacketBytes;
        QByteArray payload;
        module.setDtr(false);
        for (qsizetype i = 0; i < pieces; ++i) {
            if (i == pieces / 2) {
                module.setDtr(true);
                module.write(QByteArray::fromHex("d7ec"));
                module.setDtr(false);
            }
            payload += segmentNumber(i);
            module.write(segmentNumber(i));
        }
        const qint64 total = payload.size() + 2;
        const qint64 startUs = clock.us;
        QCOMPARE(module.pendingOutput(), total);
        const auto taken = [&] {
            return recorder.taken(false).size() + recorder.taken(true).size();
        };
        for (std::size_t step = 0; taken() < total; ++step) {
            clock.us += kLateSteps[step % std::size(kLateSteps)];
            const qint64 carried = std::min(total, bytesIn(clock.us - startUs, baud));
            QTRY_COMPARE(taken(), carried);
            QCOMPARE(module.pendingOutput(), total - carried);
            QVERIFY(step < 100'000);
        }
        QCOMPARE(recorder.taken(false), payload);
        QCOMPARE(recorder.taken(true).toHex(), QByteArray("d7ec"));
        QCOMPARE(link.sent, payload); // all of it on the air
        // In packets of 64 bytes, however much a look took: the payload never paused mid-packet.
        QCOMPARE(link.packetSizes,
                 QList<qsizetype>(payload.size() / SimulatedModule::kAirPacketBytes,
                                  SimulatedModule::kAirPacketBytes));
    }

    // A reply goes over the line at ten bits a byte like everything else, beginning kReplyMs
    // after the last byte of its command has come over: never a byte sooner, all of it with DSR
    // asserted, DSR dropping only after it.
    void replyTakesItsLineTimeAfterItsCommand_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("1200, D7EF") << 1200 << QByteArray("d7ef") << QByteArray("d7ef433000433000");
        QTest::newRow("9600, D7EF") << 9600 << QByteArray("d7ef") << QByteArray("d7ef433000433000");
        QTest::newRow("1200, D7F4") << 1200 << QByteArray("d7f4") << QByteArray("d7f41234");
        QTest::newRow("19200, D7ECD7E3")
            << 19200 << QByteArray("d7ecd7e3") << QByteArray("d7ec53494d2d312e3030d7e35678");
    }
    void replyTakesItsLineTimeAfterItsCommand() {
        QFETCH(int, baud);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        HandClock clock;
        SimulatedModule module;
        Recorder recorder(module, clock.reader());
        QVERIFY(openOnHandClock(module, clock, recorder, baud));
        const QByteArray command = QByteArray::fromHex(sent);
        const qsizetype replyBytes = reply.size() / 2;
        const qint64 writtenUs = clock.us;
        module.write(command);
        // The first reply's bytes, from the command's last and the pause; what follows in the row
        // is the second command's reply, behind the first.
        const qint64 firstReplyUs =
            writtenUs + lineUs(2, baud) + SimulatedModule::kReplyMs * 1000LL;
        const qint64 firstReplyBytes = command.size() == 2 ? replyBytes : 10;
        const qint64 stepUs = byteUs(baud) / 4 + 1;
        while (recorder.all().size() < firstReplyBytes) {
            clock.us += stepUs;
            const qint64 due =
                std::clamp<qint64>(bytesIn(clock.us - firstReplyUs, baud), 0, firstReplyBytes);
            QTRY_VERIFY(recorder.all().size() >= due);
            if (due > 0)
                QVERIFY(module.dsr());
            QVERIFY(clock.us - writtenUs < 10'000'000);
        }
        QVERIFY(neverEarly(recorder, firstReplyUs, baud));
        clock.us += 1'000'000;
        QTRY_VERIFY(recorder.all().size() == replyBytes && !module.dsr());
        QCOMPARE(recorder.all().toHex(), reply);
        QCOMPARE(recorder.with(true).toHex(), reply);
        // Each reply's first byte came after its whole command had been taken.
        QCOMPARE(recorder.arrivals().first().takenBefore, command.size() == 2 ? 2 : 4);
    }
};

QTEST_GUILESS_MAIN(TestSimulatedModule)
#include "tst_simulatedmodule.moc"
