#pragma once

#include "support/pty.h"
#include "support/uartshim.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A serial line with modem lines and a baud rate on a kernel pseudo-terminal, for a test program
// that links the UART shim (uartshim.cpp). The tool opens devicePath() as its serial device; on
// the other end a counterpart thread takes the bytes off the line at the pace of the baud rate
// (10 bits a byte), drives DSR, CTS and CD, and can answer command frames (bytes read while DTR
// is raised) as the module does: DSR asserted, the reply at the baud rate, DSR dropped a moment
// after the last byte. One at a time per process.
class VirtualUart {
public:
    explicit VirtualUart(int baud = 1200);
    ~VirtualUart();
    VirtualUart(const VirtualUart &) = delete;
    VirtualUart &operator=(const VirtualUart &) = delete;

    bool isValid() const { return m_pty.isValid(); }
    QString devicePath() const { return m_pty.slavePath(); }

    // The driver behind the line; by default its output queue counts every byte not yet on the
    // wire and tcdrain() waits for them all.
    struct Driver {
        int hiddenBytes = 0;    // held beyond the output queue: a 16550's FIFO is 16
        bool drainWaits = true; // false: tcdrain returns at once, as a pseudo-terminal's does
        // The queue's count is a byte old by the time the program has it (uartshim's countLags).
        bool countLags = false;
    };
    void setDriver(const Driver &driver);
    // While held, nothing goes out on the line: the far end holds CTS low under flow control.
    void holdLine(bool held) { m_held = held; }

    void setCtsAndCd(bool asserted);
    // DSR alone, with no byte: a module that raises or drops it between replies.
    void setDsr(bool asserted);
    void answerAsModule(bool answer) { m_answer = answer; }
    // Queues bytes to go to the tool at the baud rate, with DSR asserted for them if `dsr`.
    void send(const QByteArray &bytes, bool dsr = false);
    // Queues a reply from a module that drops DSR early: asserted for its first `dsrBytes`
    // bytes only, dropped as the last of them goes out, the rest following at once.
    void sendDroppingDsrAfter(const QByteArray &reply, qsizetype dsrBytes);

    // Every byte taken off the line so far, and those of them that came while DTR was raised.
    QByteArray taken() const;
    QByteArray takenWithDtr(bool raised) const;
    int64_t bytesTaken() const { return uartshim::state().read.load(); }
    // When byte `index` was taken (uartshim::nowUs()), or -1.
    int64_t takenAtUs(qsizetype index) const;
    std::vector<uartshim::DtrChange> dtrChanges() const;
    bool dtr() const;
    // Runs the event loop until `count` bytes have been taken or the time is up.
    bool waitTaken(int64_t count, int timeoutMs);
    // Runs the event loop until everything queued by send() has gone to the tool.
    bool waitSent(int timeoutMs);

    // The far end goes away, as an unplugged adapter does; with `fifoGoesOut`, as a UART taken
    // off its bus mid-send was seen to: what its FIFO held (the driver's hidden bytes) still
    // reaches the far end first.
    void unplug(bool fifoGoesOut = false);
    // From now on opening the device fails with `errnum` (0: opens again).
    void failOpen(int errnum);

private:
    struct Segment {
        QByteArray bytes;
        bool dsr = false;
        bool holdDsr = true; // DSR stays up a while after the last byte
    };

    void run();
    void takeOne(int64_t now);
    void sendOne(int64_t now);
    void answer();
    void forgetMaster();

    Pty m_pty;
    const int64_t m_byteUs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answer{false};
    std::atomic<bool> m_held{false};
    mutable std::mutex m_mutex;
    QByteArray m_taken;
    std::vector<bool> m_takenDtr;
    std::vector<int64_t> m_takenAtUs;
    QByteArray m_commands;
    std::deque<Segment> m_out;
    qsizetype m_outPos = 0;
    int64_t m_nextReadUs = 0;
    int64_t m_nextWriteUs = 0;
    int64_t m_dsrDropUs = -1;
    std::thread m_thread;
};
