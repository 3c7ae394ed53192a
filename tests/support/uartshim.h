#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The state behind the virtual UART's interposed system calls (uartshim.cpp). A program that
// links the shim sees, for the one pseudo-terminal slave registered here, modem lines and an
// output queue as a UART has them; every other descriptor goes straight to the C library.
namespace uartshim {

struct DtrChange {
    int64_t atUs = 0; // on CLOCK_MONOTONIC
    bool raised = false;
    int64_t bytesRead = 0; // what the counterpart had taken off the line by then
};

struct State {
    std::atomic<dev_t> slave{0}; // the registered slave's device number; 0: none
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> read{0};
    std::atomic<int> ownLines{0};      // DTR and RTS, as the program set them
    std::atomic<int> peerLines{0};     // DSR, CTS and CD, as the counterpart drives them
    std::atomic<int> outputFlushes{0}; // the program dropped its output queue this many times
    // The driver's kind. `hiddenBytes`: what it holds beyond what TIOCOUTQ counts (a 16550's FIFO
    // and shift register, a USB adapter's buffer); a flush leaves them to go out. `drainWaits`:
    // tcdrain() waits until the counterpart has read every byte (false: returns at once, as a
    // pseudo-terminal's does).
    std::atomic<int> hiddenBytes{0};
    std::atomic<bool> drainWaits{true};
    // Every answer to TIOCOUTQ is a byte old: the line takes one more before the call returns, as
    // when the program is kept from running between two calls at a low rate.
    std::atomic<bool> countLags{false};
    std::atomic<int> failOpenErrno{0};
    // Threads now waiting in TIOCMIWAIT. As the serial core's, the wait outlasts a hang-up: only
    // a change of the lines asked for or a signal ends it.
    std::atomic<int> modemWaits{0};
    std::atomic<int> modemWaitsBegun{0};  // every TIOCMIWAIT so far
    std::atomic<dev_t> failOpenDevice{0}; // open of this device fails with failOpenErrno
    // Held while the counterpart takes a byte off the line and while a flush drops what waits,
    // so that each byte is either taken before the flush or dropped by it.
    std::mutex line;
    // Under `line`: the pseudo-terminal's master, from which a flush takes what waits, and what a
    // flush left in the driver (the hidden bytes), to go out before what the master holds.
    int master = -1;
    std::string transmitter;
    // Output suspended (TCOOFF): the line takes only what the transmitter holds, and the queue,
    // `stoppedQueue` bytes at the master, stands still until TCOON.
    bool outputStopped = false;
    int64_t stoppedQueue = 0;
    std::mutex mutex;
    std::vector<DtrChange> dtrChanges;
};

State &state();
int64_t nowUs();
// The counterpart took `count` bytes off the line.
void bytesTaken(int64_t count);

} // namespace uartshim
