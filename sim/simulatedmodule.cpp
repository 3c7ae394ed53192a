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
    : PortBackend(parent), m_frequency(QByteArray::fromHex("433000433000")),
      m_link(std::move(link)), m_name(std::move(name)) {
    connect(m_link.get(), &RadioLink::heard, this, &SimulatedModule::hear);
    connect(m_link.get(), &RadioLink::becameReady, this, &SimulatedModule::runCommands);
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
} // namespace

qint64 SimulatedModule::lineUs(qint64 bytes) const {
    return (bytes * kBitUsPerByte + m_baud - 1) / m_baud;
}

qint64 SimulatedModule::bytesIn(qint64 us) const {
    return us / kBitUsPerByte * m_baud + us % kBitUsPerByte * m_baud / kBitUsPerByte;
}

std::optional<CommError> SimulatedModule::open(const LineSettings &settings) {
    if (m_open)
        return commerror::portAlreadyOpen();
    m_open = true;
    m_baud = std::max(settings.baud, 1);
    m_dsr = false;
    dropLine();
    m_lineTaken = 0;
    m_commandsEndUs = 0;
    m_segmentStartUs = -1;
    m_dsrDropAtUs = -1;
    queue(frame(protocol::kStarted), true, kStartedReportMs);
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
    m_commands.clear();
    m_line.clear();
    m_radio.clear();
    m_linePending = 0;
    m_lineStartUs = -1;
}

namespace {
// The line is looked at no more often than this: a fast line hands over a few bytes a look.
constexpr qint64 kLineLookUs = 5000;
} // namespace

void SimulatedModule::write(const QByteArray &bytes) {
    if (!m_open || bytes.isEmpty())
        return;
    if (m_line.empty())
        m_lineStartUs = nowUs();
    if (!m_line.empty() && m_line.back().dtr == m_dtr)
        m_line.back().bytes += bytes;
    else
        m_line.push_back({bytes, m_dtr});
    m_linePending += bytes.size();
    if (!m_lineTimer.isActive())
        m_lineTimer.start(static_cast<int>((std::max(lineUs(1), kLineLookUs) + 999) / 1000));
}

// Takes what has come over the line by now: the whole bytes since the front began.
void SimulatedModule::takeFromLine() {
    if (!m_open)
        return;
    const qint64 now = nowUs();
    while (!m_line.empty()) {
        Written &front = m_line.front();
        const qint64 over = std::min<qint64>(bytesIn(now - m_lineStartUs), front.bytes.size());
        if (over <= m_lineTaken)
            break;
        const QByteArray part = front.bytes.mid(m_lineTaken, over - m_lineTaken);
        m_lineTaken = over;
        m_linePending -= part.size();
        const qint64 endUs = m_lineStartUs + lineUs(over);
        const bool dtr = front.dtr;
        if (m_lineTaken == front.bytes.size()) {
            m_line.pop_front();
            m_lineStartUs = endUs;
            m_lineTaken = 0;
        }
        take(part, dtr, endUs);
        if (!m_open)
            return;
    }
    if (m_line.empty())
        return;
    const qint64 nextUs = m_lineStartUs + lineUs(m_lineTaken + 1);
    const qint64 waitUs = std::max(nextUs - now, kLineLookUs);
    m_lineTimer.start(static_cast<int>(std::min<qint64>((waitUs + 999) / 1000, 1'000'000)));
}

void SimulatedModule::flushRadio() {
    if (m_radio.isEmpty())
        return;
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
    m_lineStartUs = -1;
    m_lineTaken = 0;
    m_lineTimer.stop();
    flushRadio();
    return dropped;
}

// Bytes that have come over the line, the last of them at `endUs`.
void SimulatedModule::take(const QByteArray &bytes, bool dtr, qint64 endUs) {
    m_taken[dtr ? 1 : 0] += bytes;
    if (!dtr) {
        m_radio += bytes;
        // A packet goes on the air when it is full or when the payload pauses on the line.
        if (m_radio.size() >= kAirPacketBytes || m_line.empty() || m_line.front().dtr)
            flushRadio();
        return;
    }
    flushRadio(); // the payload before it goes on the air before the command acts
    const qint64 startUs = endUs - lineUs(bytes.size());
    // (Frames held until the link knows its addresses are whole: they stay.)
    if (m_link->ready() &&
        startUs - m_commandsEndUs > std::max(lineUs(kFrameSilenceBytes), kMinFrameSilenceUs))
        m_commands.clear(); // the line fell silent in the middle of a frame
    m_commandsEndUs = endUs;
    m_commands.append(bytes);
    runCommands();
}

void SimulatedModule::hear(const QByteArray &payload) {
    if (m_open)
        queue(payload, false, 0);
}

void SimulatedModule::runCommands() {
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
        queue(reply, true, kReplyMs);
    }
}

QByteArray SimulatedModule::setFrequency(const QByteArray &bcd) {
    const bool valid =
        std::all_of(bcd.begin(), bcd.end(), [](char b) { return isBcd(static_cast<uint8_t>(b)); });
    if (!valid)
        return frame(protocol::kOutOfRange);
    const int tx = bcdKhz(bcd, 0);
    const int rx = bcdKhz(bcd, 3);
    const auto inRange = [](int khz) { return khz >= 400'000 && khz <= 480'000; };
    if (!inRange(tx) || !inRange(rx))
        return frame(protocol::kOutOfRange);
    if (tx % 25 != 0 || rx % 25 != 0)
        return frame(protocol::kPllUnlocked);
    m_frequency = bcd;
    m_link->tune(m_frequency);
    return frame(protocol::kFrequencySet);
}

void SimulatedModule::queue(const QByteArray &bytes, bool dsr, qint64 delayMs) {
    const qint64 now = m_clock.elapsed();
    qint64 notBefore = now + delayMs;
    if (!m_out.empty())
        notBefore = std::max(notBefore, m_out.back().notBeforeMs);
    m_out.push_back({bytes, dsr, notBefore});
    schedule();
}

void SimulatedModule::schedule() {
    if (!m_open)
        return;
    const qint64 now = nowUs();
    qint64 wakeUs = -1;
    if (m_dsrDropAtUs >= 0) {
        wakeUs = m_dsrDropAtUs;
    } else if (!m_out.empty()) {
        const Segment &next = m_out.front();
        if (m_segmentStartUs < 0)
            wakeUs = next.notBeforeMs * 1000;
        else
            wakeUs = m_segmentStartUs + lineUs(m_segmentSent);
    }
    if (wakeUs < 0) {
        m_timer.stop();
        return;
    }
    const qint64 delayMs = std::max<qint64>(0, (wakeUs - now + 999) / 1000);
    m_timer.start(static_cast<int>(std::min<qint64>(delayMs, 1'000'000)));
}

void SimulatedModule::tick() {
    if (!m_open)
        return;
    const qint64 now = nowUs();
    if (m_dsrDropAtUs >= 0) {
        if (now < m_dsrDropAtUs) {
            schedule();
            return;
        }
        m_dsr = false;
        m_dsrDropAtUs = -1;
        emit dsrChanged(false);
    }
    while (!m_out.empty()) {
        Segment &segment = m_out.front();
        if (m_segmentStartUs < 0) {
            if (now < segment.notBeforeMs * 1000)
                break;
            m_segmentStartUs = now;
            m_segmentSent = 0;
            if (segment.dsr != m_dsr) {
                m_dsr = segment.dsr;
                emit dsrChanged(m_dsr);
            }
        }
        // Byte n of the segment is due n byte times after its first.
        const qsizetype due =
            std::min<qint64>(segment.bytes.size(), bytesIn(now - m_segmentStartUs) + 1);
        if (due > m_segmentSent) {
            const QByteArray chunk = segment.bytes.mid(m_segmentSent, due - m_segmentSent);
            m_segmentSent = due;
            m_handed[segment.dsr ? 1 : 0] += chunk;
            emit received(chunk, segment.dsr);
            if (!m_open)
                return;
        }
        if (m_segmentSent < segment.bytes.size())
            break;
        const bool held = segment.dsr;
        m_out.pop_front();
        m_segmentStartUs = -1;
        if (held) {
            // DSR stays up a little after the reply's last byte, so that the tool reads the
            // reply's bytes while DSR still tells what they are.
            m_dsrDropAtUs = now + kDsrHoldMs * 1000LL;
            break;
        }
    }
    schedule();
}
