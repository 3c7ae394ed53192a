/*
 * Plays the far end of a serial line on a pseudo-terminal's master. One thread takes bytes off the
 * line and sends queued ones, spacing both by the byte time, and shares the modem lines, counts
 * and suspended output with the shim through uartshim::state(). Callers queue segments and read
 * back what was taken under m_mutex, while the shim's `line` mutex covers taking a byte. Where
 * both are needed, `line` is locked first, so code holding m_mutex must not ask for `line`.
 */
#include "support/virtualuart.h"

#include "sim/commandframe.h"
#include "sim/simulatedmodule.h"
#include "support/moduleframes.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Ten bits a byte, in microseconds: 1200 baud gives 10,000,000 / 1200 = 8333. A baud of 0 or less
// counts as 1, which avoids a division by zero.
VirtualUart::VirtualUart(int baud) : m_byteUs(10'000'000LL / std::max(baud, 1)) {
    if (!m_pty.isValid())
        return;
    struct stat info {};
    if (::stat(m_pty.slavePath().toLocal8Bit().constData(), &info) != 0)
        return;
    uartshim::State &shim = uartshim::state();
    shim.written = 0;
    shim.read = 0;
    shim.ownLines = 0;
    shim.peerLines = TIOCM_CTS | TIOCM_CAR;
    shim.failOpenErrno = 0;
    setDriver(Driver{});
    {
        const std::lock_guard line(shim.line);
        shim.master = m_pty.masterFd();
        shim.transmitter.clear();
        shim.outputStopped = false;
        shim.stoppedQueue = 0;
    }
    shim.failOpenDevice = 0;
    {
        const std::lock_guard lock(shim.mutex);
        shim.dtrChanges.clear();
    }
    // Registered last: the shim treats a descriptor as the slave only once this is set, so the
    // counts and lines are already reset when the first call is diverted.
    shim.slave = info.st_rdev;
    m_thread = std::thread([this] { run(); });
}

VirtualUart::~VirtualUart() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Zero also ends the shim's loops in tcdrain() and TIOCMIWAIT, which run only while a slave is
    // registered.
    uartshim::state().slave = 0;
    uartshim::state().failOpenDevice = 0;
    forgetMaster();
}

void VirtualUart::forgetMaster() {
    // A flush or a suspend reads the master under this lock, so neither can be halfway through
    // when the descriptor is withdrawn.
    const std::lock_guard line(uartshim::state().line);
    uartshim::state().master = -1;
}

void VirtualUart::setDriver(const Driver &driver) {
    uartshim::state().hiddenBytes = driver.hiddenBytes;
    uartshim::state().drainWaits = driver.drainWaits;
    uartshim::state().countLags = driver.countLags;
}

void VirtualUart::setCtsAndCd(bool asserted) {
    // The atomic |= and &= change these two bits only, so a DSR change made meanwhile by the
    // thread is kept.
    constexpr int lines = TIOCM_CTS | TIOCM_CAR;
    if (asserted)
        uartshim::state().peerLines |= lines;
    else
        uartshim::state().peerLines &= ~lines;
}

void VirtualUart::setDsr(bool asserted) {
    if (asserted)
        uartshim::state().peerLines |= TIOCM_DSR;
    else
        uartshim::state().peerLines &= ~TIOCM_DSR;
}

void VirtualUart::send(const QByteArray &bytes, bool dsr) {
    const std::lock_guard lock(m_mutex);
    m_out.push_back({bytes, dsr});
}

void VirtualUart::sendDroppingDsrAfter(const QByteArray &reply, qsizetype dsrBytes) {
    const std::lock_guard lock(m_mutex);
    // With a 10-byte reply and dsrBytes 4, bytes 0 to 3 go with DSR and no hold, then 4 to 9
    // without it. With 0, only the second segment is queued.
    if (dsrBytes > 0)
        m_out.push_back({reply.left(dsrBytes), true, false});
    if (dsrBytes < reply.size())
        m_out.push_back({reply.mid(dsrBytes), false});
}

QByteArray VirtualUart::taken() const {
    const std::lock_guard lock(m_mutex);
    return m_taken;
}

QByteArray VirtualUart::takenWithDtr(bool raised) const {
    const std::lock_guard lock(m_mutex);
    QByteArray bytes;
    // m_taken, m_takenDtr and m_takenAtUs grow together, one entry a byte, so one index serves all
    // three.
    for (qsizetype i = 0; i < m_taken.size(); ++i)
        if (m_takenDtr[i] == raised)
            bytes += m_taken[i];
    return bytes;
}

int64_t VirtualUart::takenAtUs(qsizetype index) const {
    const std::lock_guard lock(m_mutex);
    return index >= 0 && index < qsizetype(m_takenAtUs.size()) ? m_takenAtUs[index] : -1;
}

std::vector<uartshim::DtrChange> VirtualUart::dtrChanges() const {
    const std::lock_guard lock(uartshim::state().mutex);
    return uartshim::state().dtrChanges;
}

bool VirtualUart::dtr() const {
    return (uartshim::state().ownLines.load() & TIOCM_DTR) != 0;
}

bool VirtualUart::waitTaken(int64_t count, int timeoutMs) {
    return QTest::qWaitFor([&] { return bytesTaken() >= count; }, timeoutMs);
}

bool VirtualUart::waitSent(int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(m_mutex);
            // An empty queue is not enough: a drop time of 0 or more means DSR is still up after
            // the last reply.
            return m_out.empty() && m_dsrDropUs < 0;
        },
        timeoutMs);
}

void VirtualUart::unplug(bool fifoGoesOut) {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (fifoGoesOut) {
        const std::lock_guard line(uartshim::state().line);
        const int64_t unread = uartshim::state().written.load() - uartshim::state().read.load();
        // With 100 written, 70 read and 16 hidden, 30 are unread: 16 go out here and 14 stay as
        // the queue.
        const int64_t inFifo = std::min<int64_t>(uartshim::state().hiddenBytes.load(), unread);
        for (int64_t i = 0; i < inFifo; ++i) {
            m_nextReadUs = 0;
            takeOne(uartshim::nowUs());
        }
        // The FIFO is empty now: what is left is the driver's queue, all of it counted.
        uartshim::state().hiddenBytes = 0;
    }
    // Before the close, so that a flush can't read from a descriptor number that is closed or
    // reused.
    forgetMaster();
    m_pty.closeMaster();
}

void VirtualUart::failOpen(int errnum) {
    struct stat info {};
    // Set before the device, which is what arms the failure, so a failing open finds the new
    // errno.
    uartshim::state().failOpenErrno = errnum;
    if (errnum != 0 && ::stat(m_pty.slavePath().toLocal8Bit().constData(), &info) == 0)
        uartshim::state().failOpenDevice = info.st_rdev;
    else
        uartshim::state().failOpenDevice = 0;
}

void VirtualUart::run() {
    while (!m_stop) {
        const int64_t now = uartshim::nowUs();
        {
            const std::lock_guard line(uartshim::state().line);
            if (now >= m_nextReadUs)
                takeOne(now);
        }
        sendOne(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// One byte off the line, then the line is busy for one byte time.
void VirtualUart::takeOne(int64_t now) {
    if (m_held)
        return;
    char byte = 0;
    std::string &transmitter = uartshim::state().transmitter;
    // These bytes left the master earlier, so they go first; while output is suspended they are
    // all that goes.
    if (!transmitter.empty()) {
        byte = transmitter.front();
        transmitter.erase(0, 1);
    } else if (uartshim::state().outputStopped || ::read(m_pty.masterFd(), &byte, 1) != 1) {
        return;
    }
    const bool dtr = (uartshim::state().ownLines.load() & TIOCM_DTR) != 0;
    {
        const std::lock_guard lock(m_mutex);
        m_taken += byte;
        m_takenDtr.push_back(dtr);
        m_takenAtUs.push_back(now);
        if (dtr && m_answer)
            m_commands += byte;
    }
    // Counted after the byte is stored, so when waitTaken() succeeds, taken() already holds those
    // bytes.
    uartshim::bytesTaken(1);
    m_nextReadUs = now + m_byteUs;
    if (dtr && m_answer)
        answer();
}

void VirtualUart::sendOne(int64_t now) {
    const std::lock_guard lock(m_mutex);
    uartshim::State &shim = uartshim::state();
    if (m_dsrDropUs >= 0 && now >= m_dsrDropUs) {
        shim.peerLines &= ~TIOCM_DSR;
        m_dsrDropUs = -1;
    }
    if (m_out.empty() || now < m_nextWriteUs)
        return;
    Segment &segment = m_out.front();
    // Payload after a reply waits until DSR has fallen, as the simulated module's does.
    if (!segment.dsr && m_dsrDropUs >= 0)
        return;
    if (segment.dsr) {
        // Raised before the write, so the tool finds DSR up when the byte arrives. Clearing the
        // drop time keeps DSR up across replies that follow closely.
        shim.peerLines |= TIOCM_DSR;
        m_dsrDropUs = -1;
    }
    // A failed write moves neither the position nor the time, so the same byte is tried again on
    // the next pass.
    if (::write(m_pty.masterFd(), segment.bytes.constData() + m_outPos, 1) != 1)
        return;
    m_nextWriteUs = now + m_byteUs;
    if (++m_outPos < segment.bytes.size())
        return;
    // DSR stays up a little after the reply's last byte, as the simulated module holds it.
    if (segment.dsr)
        m_dsrDropUs = segment.holdDsr ? now + m_byteUs + SimulatedModule::kDsrHoldMs * 1000LL : now;
    m_out.pop_front();
    m_outPos = 0;
}

// Answers each whole command frame with the reply the module gives.
void VirtualUart::answer() {
    const std::lock_guard lock(m_mutex);
    // A length of 0 ends the loop, and an unfinished frame stays in m_commands until more bytes
    // come.
    while (const qsizetype length = commandframe::frontLength(m_commands)) {
        const QByteArray command = m_commands.left(length);
        m_commands.remove(0, length);
        m_out.push_back({moduleReplyTo(command), true});
    }
}
