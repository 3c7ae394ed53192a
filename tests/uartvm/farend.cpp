// The far end of the guest's serial ports, on the host: makes one pseudo-terminal per port (qemu
// drives the port through its slave, with the line shim preloaded), reads what the guest sends
// and answers command frames as the module does: DSR raised for exactly the reply, the reply at
// the line's pace. Everything seen goes to a log per port in LOGDIR, one event a line with the
// time on CLOCK_MONOTONIC in µs:
//   T rx HH      a byte arrived      T dtr 0|1 / T rts 0|1   the guest changed a line
//   T tx HH      a byte went out     T dsr 0|1               the far end changed DSR
// The guest asks for bytes by appending "send HEX N" lines to LOGDIR/NAME.in: they go out at the
// line's pace, the first N with DSR raised and the rest with DSR low, as data the module received
// over the air (N 0) or a reply whose DSR falls before its end.
//
// Usage: radiodemo_uartvm_farend SHARED LOGDIR NAME...   (at most linestate::kLines names)
// Prints "NAME SLAVE-PATH" for each port, then runs until SIGTERM.

#include "sim/commandframe.h"
#include "support/moduleframes.h"
#include "uartvm/linestate.h"

#include <QByteArray>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

constexpr int64_t kDsrHoldUs = 30'000; // DSR stays up this long after a reply's last byte
// A byte asked for after DSR changed waits this long more than its own character time: a real
// UART reports a change at once, QEMU's 16550 model looks at the modem lines every 10 ms (and
// on a loaded host its timer may run after a byte already read), and the shim hands a byte over
// at the start of its character slot, not at its end.
constexpr int64_t kDsrSeenUs = 50'000;

struct OutByte {
    char byte;
    bool dsr;
};

struct Port {
    std::string name;
    linestate::Line *line = nullptr;
    int master = -1;
    int slave = -1; // kept open: a slave nobody holds hangs the master up
    FILE *log = nullptr;
    std::string requests;
    std::streamoff requestsRead = 0;
    uint32_t changesSeen = 0;
    int ownLinesSeen = 0;
    QByteArray commands;      // bytes received with DTR raised
    std::deque<char> reply;   // to go out with DSR raised
    std::deque<OutByte> data; // asked for by the guest
    int64_t nextWriteUs = 0;
    int64_t dsrDropUs = -1;

    int64_t charUs() const { return std::max(line->charTimeUs.load(), 100); }
    void event(int64_t at, const char *kind, int value, bool hex = false) {
        std::fprintf(log, hex ? "%lld %s %02x\n" : "%lld %s %d\n", static_cast<long long>(at), kind,
                     value);
    }
    void setDsr(bool raised, int64_t now) {
        if (raised)
            line->peerLines |= TIOCM_DSR;
        else
            line->peerLines &= ~TIOCM_DSR;
        event(now, "dsr", raised);
    }
};

bool openPort(Port &port) {
    port.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (port.master < 0 || grantpt(port.master) != 0 || unlockpt(port.master) != 0)
        return false;
    const char *path = ptsname(port.master);
    port.slave = path ? open(path, O_RDWR | O_NOCTTY) : -1;
    termios raw{};
    if (port.slave < 0 || tcgetattr(port.slave, &raw) != 0)
        return false;
    cfmakeraw(&raw);
    tcsetattr(port.slave, TCSANOW, &raw);
    struct stat info {};
    fstat(port.slave, &info);
    port.line->slave = info.st_rdev;
    port.line->peerLines = TIOCM_CTS | TIOCM_CAR; // DSR only while the module answers
    std::printf("%s %s\n", port.name.c_str(), path);
    return true;
}

void watchOwnLines(Port &port) {
    linestate::Line &line = *port.line;
    const uint32_t n = line.changes.load(std::memory_order_acquire);
    for (; port.changesSeen != n; ++port.changesSeen) {
        const linestate::OwnLinesChange &c =
            line.changed[port.changesSeen % linestate::kChangesKept];
        const int changed = c.lines ^ port.ownLinesSeen;
        if (changed & TIOCM_DTR)
            port.event(c.atUs, "dtr", (c.lines & TIOCM_DTR) != 0);
        if (changed & TIOCM_RTS)
            port.event(c.atUs, "rts", (c.lines & TIOCM_RTS) != 0);
        if ((changed & TIOCM_DTR) && !(c.lines & TIOCM_DTR))
            port.commands.clear(); // a frame cut by DTR falling is no frame
        port.ownLinesSeen = c.lines;
    }
}

void receive(Port &port, int64_t now) {
    char buffer[256];
    const ssize_t n = read(port.master, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
        port.event(now, "rx", static_cast<unsigned char>(buffer[i]), true);
        if (port.line->ownLines.load() & TIOCM_DTR)
            port.commands += buffer[i];
    }
    while (const qsizetype length = commandframe::frontLength(port.commands)) {
        const QByteArray reply = moduleReplyTo(port.commands.left(length));
        port.commands.remove(0, length);
        port.reply.insert(port.reply.end(), reply.begin(), reply.end());
    }
}

void readRequests(Port &port, const std::string &path) {
    std::ifstream in(path);
    in.seekg(port.requestsRead);
    std::string line;
    while (std::getline(in, line) && !in.eof()) { // whole lines only
        port.requestsRead = in.tellg();
        std::istringstream fields(line);
        std::string word;
        std::string hex;
        qsizetype dsrBytes = 0;
        if (!(fields >> word >> hex >> dsrBytes) || word != "send")
            continue;
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
        for (qsizetype i = 0; i < bytes.size(); ++i)
            port.data.push_back({bytes[i], i < dsrBytes});
    }
}

// The next byte of a reply to a command, DSR raised a character time before it and dropped a
// while after its last.
void transmitReply(Port &port, int64_t now) {
    if (!(port.line->peerLines.load() & TIOCM_DSR)) {
        port.setDsr(true, now);
        port.nextWriteUs = now + port.charUs(); // DSR settles before the reply's first byte
        return;
    }
    if (write(port.master, &port.reply.front(), 1) != 1)
        return;
    port.event(now, "tx", static_cast<unsigned char>(port.reply.front()), true);
    port.reply.pop_front();
    port.nextWriteUs = now + port.charUs();
    if (port.reply.empty())
        port.dsrDropUs = now + port.charUs() + kDsrHoldUs;
}

// The next byte the guest asked for, DSR set as it asked first.
void transmitData(Port &port, int64_t now) {
    const OutByte next = port.data.front();
    if (next.dsr != ((port.line->peerLines.load() & TIOCM_DSR) != 0)) {
        port.setDsr(next.dsr, now);
        port.nextWriteUs = now + port.charUs() + kDsrSeenUs;
        return;
    }
    if (write(port.master, &next.byte, 1) != 1)
        return;
    port.event(now, "tx", static_cast<unsigned char>(next.byte), true);
    port.data.pop_front();
    port.nextWriteUs = now + port.charUs();
    if (next.dsr && port.data.empty())
        port.dsrDropUs = now + port.charUs() + kDsrHoldUs;
}

void transmit(Port &port, int64_t now) {
    if (port.dsrDropUs >= 0 && now >= port.dsrDropUs && port.reply.empty()) {
        port.setDsr(false, now);
        port.dsrDropUs = -1;
        port.nextWriteUs = std::max(port.nextWriteUs, now + kDsrSeenUs);
    }
    if (now < port.nextWriteUs)
        return;
    if (!port.reply.empty())
        transmitReply(port, now);
    else if (!port.data.empty() && port.dsrDropUs < 0)
        transmitData(port, now);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc - 3 > linestate::kLines) {
        std::fprintf(stderr, "usage: %s SHARED LOGDIR NAME...\n", argv[0]);
        return 2;
    }
    const int sharedFd = open(argv[1], O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (sharedFd < 0 || ftruncate(sharedFd, sizeof(linestate::Shared)) != 0)
        return 1;
    void *mapped =
        mmap(nullptr, sizeof(linestate::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0);
    if (mapped == MAP_FAILED)
        return 1;
    auto *shared = new (mapped) linestate::Shared;
    const std::string logDir = argv[2];
    std::vector<Port> ports(argc - 3);
    for (size_t i = 0; i < ports.size(); ++i) {
        Port &port = ports[i];
        port.name = argv[3 + i];
        port.line = &shared->lines[i];
        port.log = std::fopen((logDir + "/" + port.name + ".log").c_str(), "w");
        if (!port.log || !openPort(port))
            return 1;
    }
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });

    int64_t nextRequestsUs = 0;
    std::vector<pollfd> fds(ports.size());
    while (!g_stop) {
        for (size_t i = 0; i < ports.size(); ++i)
            fds[i] = {ports[i].master, POLLIN, 0};
        poll(fds.data(), fds.size(), 1);
        const int64_t now = linestate::nowUs();
        for (size_t i = 0; i < ports.size(); ++i) {
            Port &port = ports[i];
            watchOwnLines(port); // before the bytes: a change logged after them came after them
            if (fds[i].revents & POLLIN)
                receive(port, now);
            if (now >= nextRequestsUs)
                readRequests(port, logDir + "/" + port.name + ".in");
            transmit(port, now);
            std::fflush(port.log);
        }
        if (now >= nextRequestsUs)
            nextRequestsUs = now + 20'000;
    }
    for (Port &port : ports) {
        watchOwnLines(port);
        std::fclose(port.log);
    }
    return 0;
}
