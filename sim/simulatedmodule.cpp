#include "sim/simulatedmodule.h"

#include "protocol/protocol.h"
#include "sim/commandframe.h"
#include "sim/echopeer.h"

#include <algorithm>
#include <utility>

namespace {

// The module's answer to a code it does not know: this code, then the unknown one.
constexpr uint8_t kUnknownCode = 0x15;

bool isBcd(uint8_t byte) {
    return (byte >> 4) <= 9 && (byte & 0x0F) <= 9;
}

// Three BCD bytes as kHz: 43 30 00 is 433000 kHz.
int bcdKhz(const QByteArray &bytes, int offset) {
    int value = 0;
    for (int i = 0; i < 3; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[offset + i]);
        value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
    }
    return value;
}

QByteArray addressBytes(uint16_t address) {
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(address >> 8);
    bytes[1] = static_cast<char>(address & 0xFF);
    return bytes;
}

QByteArray frame(uint8_t code, const QByteArray &payload = QByteArray()) {
    QByteArray bytes;
    bytes.append(static_cast<char>(protocol::kStart));
    bytes.append(static_cast<char>(code));
    bytes.append(payload);
    return bytes;
}

} // namespace

SimulatedModule::SimulatedModule(QObject *parent)
    : SimulatedModule(std::make_unique<EchoPeer>(), QStringLiteral("sim"), parent) {}

SimulatedModule::SimulatedModule(std::unique_ptr<RadioLink> link, QString name, QObject *parent)
    : PortBackend(parent), m_now([this] { return m_clock.nsecsElapsed() / 1000; }),
      m_frequency(QByteArray::fromHex("433000433000")), m_link(std::move(link)),
      m_name(std::move(name)) {
    connect(m_link.get(), &RadioLink::heard, this, &SimulatedModule::hear);
    connect(m_link.get(), &RadioLink::becameReady, this, [this] { runCommands(nowUs()); });
    connect(m_link.get(), &RadioLink::notice, this, &PortBackend::notice);
    connect(m_link.get(), &RadioLink::channelNote, this, &PortBackend::channelNote);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedModule::tick);
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_lineTimer, &QTimer::timeout, this, &SimulatedModule::takeFromLine);
    m_clock.start();
}

SimulatedModule::~SimulatedModule() = default;

namespace {

constexpr qint64 kBitUsPerByte = 10'000'000; // ten bits a byte, in microseconds times baud
// The line is looked at no more often than this: a fast line hands over a few bytes a look.
constexpr qint64 kLineLookUs = 2000;

int timerMs(qint64 waitUs) {
    return static_cast<int>(std::clamp<qint64>((waitUs + 999) / 1000, 0, 1'000'000));
}

} // namespace

// m_baud bytes take exactly ten seconds: whole spans of them first, then the rest.
qint64 SimulatedModule::lineUs(qint64 bytes) const {
    return bytes / m_baud * kBitUsPerByte + (bytes % m_baud * kBitUsPerByte + m_baud - 1) / m_baud;
}

qint64 SimulatedModule::bytesIn(qint64 us) const {
    if (us <= 0)
        return 0;
    return us / kBitUsPerByte * m_baud + us % kBitUsPerByte * m_baud / kBitUsPerByte;
}

std::optional<CommError> SimulatedModule::open(const LineSettings &settings) {
    if (m_open)
        return commerror::portAlreadyOpen();
    m_open = true;
    m_baud = std::max(settings.baud, 1);
    m_dsr = false;
    dropLine();
    const qint64 now = nowUs();
    m_commandsEndUs = 0;
    m_segmentBegun = false;
    m_outRunStartUs = now;
    m_outRunBytes = 0;
    m_dsrDropAtUs = -1;
    queue(frame(protocol::kStarted), true, now + kStartedReportMs * 1000LL);
    m_link->tune(m_frequency);
    m_link->powerOn(m_baud);
    return std::nullopt;
}

void SimulatedModule::close() {
    if (m_open)
        m_link->powerOff();
    m_open = false;
    m_dsr = false;
    m_timer.stop();
    m_lineTimer.stop();
    dropLine();
}

void SimulatedModule::dropLine() {
    m_out.clear();
    m_segmentBegun = false;
    m_commands.clear();
    m_line.clear();
    m_radio.clear();
    m_linePending = 0;
}

void SimulatedModule::write(const QByteArray &bytes) {
    if (!m_open || bytes.isEmpty())
        return;
    const qint64 now = nowUs();
    // Once all that was written before has come over the line (taken or not), the line is idle:
    // these bytes begin a run of their own now. Until then they follow the last one.
    if (m_line.empty() || m_inRunStartUs + lineUs(m_inRunBytes) <= now) {
        m_inRunStartUs = now;
        m_inRunBytes = 0;
        m_line.push_back({bytes, m_dtr, now, 0});
    } else if (m_line.back().dtr == m_dtr) {
        m_line.back().bytes += bytes;
    } else {
        m_line.push_back({bytes, m_dtr, m_inRunStartUs, m_inRunBytes});
    }
    m_inRunBytes += bytes.size();
    m_linePending += bytes.size();
    if (!m_lineTimer.isActive())
        lookAtLine(now);
}

// Looks again when the next byte is over, or a look's time from now if that is sooner.
void SimulatedModule::lookAtLine(qint64 now) {
    const Written &front = m_line.front();
    const qint64 nextUs = front.runStartUs + lineUs(front.runOffset + 1);
    m_lineTimer.start(timerMs(std::max(nextUs - now, kLineLookUs)));
}

// Takes what has come over the line by now: the whole bytes of each run since its start, so that
// a late look loses no line time.
void SimulatedModule::takeFromLine() {
    if (!m_open)
        return;
    const qint64 now = nowUs();
    while (!m_line.empty()) {
        Written &front = m_line.front();
        const qint64 over =
            std::min<qint64>(bytesIn(now - front.runStartUs) - front.runOffset, front.bytes.size());
        if (over <= 0)
            break;
        const QByteArray part = front.bytes.first(over);
        const bool dtr = front.dtr;
        const qint64 runStartUs = front.runStartUs;
        const qint64 runOffset = front.runOffset;
        m_linePending -= over;
        if (over == front.bytes.size()) {
            m_line.pop_front();
        } else {
            front.bytes.remove(0, over);
            front.runOffset += over;
        }
        take(part, dtr, runStartUs, runOffset);
        if (!m_open)
            return;
    }
    if (!m_line.empty())
        lookAtLine(now);
}

void SimulatedModule::flushRadio() {
    if (m_radio.isEmpty())
        return;
    // Emptied before the call, so that a nested flush finds nothing to send twice.
    const QByteArray packet = std::exchange(m_radio, QByteArray());
    m_link->transmit(packet);
}

qint64 SimulatedModule::dropPendingOutput() {
    if (!m_open)
        return 0;
    takeFromLine(); // what is over the line by now is the module's
    const qint64 dropped = m_linePending;
    m_line.clear();
    m_linePending = 0;
    m_lineTimer.stop();
    flushRadio();
    return dropped;
}

// Bytes that have come over the line, byte runOffset onwards of a run that began at runStartUs.
void SimulatedModule::take(const QByteArray &bytes, bool dtr, qint64 runStartUs, qint64 runOffset) {
    emit tookFromTool(bytes, dtr);
    if (!m_open)
        return;
    if (!dtr) {
        m_radio += bytes;
        // A packet goes on the air when it is full or when the payload pauses on the line.
        qsizetype sent = 0;
        for (; m_radio.size() - sent >= kAirPacketBytes; sent += kAirPacketBytes)
            m_link->transmit(m_radio.sliced(sent, kAirPacketBytes));
        m_radio.remove(0, sent);
        if (m_line.empty() || m_line.front().dtr)
            flushRadio();
        return;
    }
    flushRadio(); // the payload before it goes on the air before the command acts
    const qint64 startUs = runStartUs + lineUs(runOffset);
    // (Frames held until the link knows its addresses are whole: they stay.)
    if (m_link->ready() &&
        startUs - m_commandsEndUs > std::max(lineUs(kFrameSilenceBytes), kMinFrameSilenceUs))
        m_commands.clear(); // the line fell silent in the middle of a frame
    // Byte by byte, as the line brought them: a frame is answered from its own last byte.
    for (qsizetype i = 0; i < bytes.size() && m_open; ++i) {
        m_commandsEndUs = runStartUs + lineUs(runOffset + i + 1);
        m_commands.append(bytes[i]);
        runCommands(m_commandsEndUs);
    }
}

void SimulatedModule::hear(const QByteArray &payload) {
    if (m_open)
        queue(payload, false, nowUs());
}

void SimulatedModule::runCommands(qint64 atUs) {
    while (const qsizetype used = commandframe::frontLength(m_commands)) {
        const auto code = static_cast<uint8_t>(m_commands[1]);
        QByteArray reply;
        switch (code) {
        case protocol::kFrequency:
            reply = frame(code, m_frequency);
            break;
        case protocol::kIdentityAddress:
        case protocol::kDestinationAddress:
            if (!m_link->ready())
                return; // answered once the link knows its addresses
            reply = frame(code,
                          addressBytes(code == protocol::kIdentityAddress ? m_link->identity()
                                                                          : m_link->destination()));
            break;
        case protocol::kVersion:
            reply = frame(code, QByteArrayLiteral("SIM-1.00"));
            break;
        case protocol::kSetFrequency:
            reply = setFrequency(m_commands.mid(2, 6));
            break;
        default:
            reply = frame(kUnknownCode, QByteArray(1, static_cast<char>(code)));
            break;
        }
        m_commands.remove(0, used);
        queue(reply, true, atUs + kReplyMs * 1000LL);
    }
}

QByteArray SimulatedModule::setFrequency(const QByteArray &bcd) {
    const bool valid =
        std::all_of(bcd.begin(), bcd.end(), [](char b) { return isBcd(static_cast<uint8_t>(b)); });
    if (!valid)
        return frame(protocol::kOutOfRange);
    const int tx = bcdKhz(bcd, 0);
    const int rx = bcdKhz(bcd, 3);
    const auto inRange = [this](int khz) { return khz >= m_lowestKhz && khz <= m_highestKhz; };
    if (!inRange(tx) || !inRange(rx))
        return frame(protocol::kOutOfRange);
    if (tx % 25 != 0 || rx % 25 != 0)
        return frame(protocol::kPllUnlocked);
    m_frequency = bcd;
    m_link->tune(m_frequency);
    return frame(protocol::kFrequencySet);
}

void SimulatedModule::queue(const QByteArray &bytes, bool dsr, qint64 notBeforeUs) {
    m_out.push_back({bytes, dsr, notBeforeUs});
    schedule();
}

void SimulatedModule::schedule() {
    if (!m_open)
        return;
    qint64 wakeUs = -1;
    if (m_dsrDropAtUs >= 0) {
        wakeUs = m_dsrDropAtUs;
    } else if (m_segmentBegun) {
        wakeUs = m_outRunStartUs + lineUs(m_outRunBytes + 1);
    } else if (!m_out.empty()) {
        // Its first byte ends a byte time after it begins: after its time and the one before.
        wakeUs = std::max(m_out.front().notBeforeUs, outFreeUs()) + lineUs(1);
    }
    if (wakeUs < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(timerMs(wakeUs - nowUs()));
}

// Hands over every byte that has ended on the line by now. A segment begins when its time has
// come and the one before has ended (and, after a reply, DSR has dropped); it then runs back to
// back with the one before, so the line's time goes on from the last byte, not from this look.
void SimulatedModule::tick() {
    if (!m_open)
        return;
    const qint64 now = nowUs();
    QByteArray chunk; // handed this look, at the DSR level the line has
    const auto handOver = [&] {
        if (!chunk.isEmpty())
            emit received(std::exchange(chunk, QByteArray()), m_dsr);
        return m_open;
    };
    const auto setDsr = [&](bool asserted) {
        if (!handOver())
            return false;
        m_dsr = asserted;
        emit dsrChanged(asserted);
        return m_open;
    };
    for (;;) {
        if (m_dsrDropAtUs >= 0) {
            if (now < m_dsrDropAtUs)
                break;
            // The line was idle while DSR stayed up: what follows begins once it has dropped.
            m_outRunStartUs = m_dsrDropAtUs;
            m_outRunBytes = 0;
            m_dsrDropAtUs = -1;
            if (!setDsr(false))
                return;
            continue;
        }
        if (m_out.empty())
            break;
        if (!m_segmentBegun) {
            const qint64 startUs = std::max(m_out.front().notBeforeUs, outFreeUs());
            if (bytesIn(now - startUs) == 0)
                break;
            if (startUs > outFreeUs()) {
                m_outRunStartUs = startUs;
                m_outRunBytes = 0;
            }
            m_segmentBegun = true;
            m_segmentSent = 0;
            if (m_out.front().dsr != m_dsr && !setDsr(m_out.front().dsr))
                return;
        }
        const Segment &segment = m_out.front();
        const qint64 due = std::min<qint64>(segment.bytes.size() - m_segmentSent,
                                            bytesIn(now - m_outRunStartUs) - m_outRunBytes);
        if (due > 0) {
            chunk += segment.bytes.sliced(m_segmentSent, due);
            m_segmentSent += due;
            m_outRunBytes += due;
        }
        if (m_segmentSent < segment.bytes.size())
            break;
        const bool reply = segment.dsr;
        m_out.pop_front();
        m_segmentBegun = false;
        // DSR stays up a little after the reply's last byte, so that the tool reads the reply's
        // bytes while DSR still tells what they are.
        if (reply)
            m_dsrDropAtUs = outFreeUs() + kDsrHoldMs * 1000LL;
    }
    if (!handOver())
        return;
    schedule();
}
