#pragma once

// What the far end and the library preloaded into qemu share, in a file both map: for each guest
// serial port, the host pseudo-terminal slave that qemu drives it through, the modem lines of
// both sides and the line's pace. Qt-free: the library lives inside qemu.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <termios.h>

namespace linestate {

constexpr int kLines = 3;
constexpr int kChangesKept = 8192;

struct OwnLinesChange {
    int64_t atUs = 0; // CLOCK_MONOTONIC
    int lines = 0;    // DTR and RTS after the change
};

struct Line {
    std::atomic<uint64_t> slave{0};   // device number of the pty slave; 0: no line
    std::atomic<int> peerLines{0};    // DSR, CTS, CD: the far end drives them
    std::atomic<int> ownLines{0};     // DTR, RTS: as the guest's port last set them
    std::atomic<int> charTimeUs{0};   // one character at the guest's settings; 0: not set yet
    std::atomic<uint32_t> changes{0}; // entries of `changed` written so far (a ring)
    OwnLinesChange changed[kChangesKept];
};

struct Shared {
    Line lines[kLines];
};

inline int64_t nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Bits a character takes on the line (start, data, parity, stop) under `t`.
inline int bitsPerCharacter(const termios &t) {
    int data = 8;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        data = 5;
        break;
    case CS6:
        data = 6;
        break;
    case CS7:
        data = 7;
        break;
    default:
        break;
    }
    return 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

} // namespace linestate
