/*
 * Sets a serial device to raw mode, takes the one lock that `kind` names and prints incoming bytes
 * until SIGTERM raises a flag. The loop checks that flag between non-blocking reads, so a signal
 * ends it without a byte having to arrive. The result is 1 when opening or locking fails, 2 for an
 * unknown kind and 0 after a requested stop.
 */
#include "uartvm/portholder.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

speed_t speedOf(int baud) {
    return baud == 1200 ? B1200 : B9600;
}

} // namespace

int holdPort(const char *kind, const char *device, int baud) {
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::printf("open failed: %s\n", std::strerror(errno));
        return 1;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, speedOf(baud));
    tcsetattr(fd, TCSANOW, &t);
    std::string lockFile;
    if (std::strcmp(kind, "flock") == 0) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return 1;
    } else if (std::strcmp(kind, "lockfile") == 0) {
        const char *base = std::strrchr(device, '/');
        // `/dev/ttyS1` gives `/run/lock/LCK..ttyS1`; a name without a slash is used whole.
        lockFile = std::string("/run/lock/LCK..") + (base ? base + 1 : device);
        FILE *f = std::fopen(lockFile.c_str(), "w");
        if (!f)
            return 1;
        std::fprintf(f, "%10d\n", static_cast<int>(getpid()));
        std::fclose(f);
    } else if (std::strcmp(kind, "tiocexcl") == 0) {
        if (ioctl(fd, TIOCEXCL) != 0)
            return 1;
    } else {
        return 2;
    }
    std::printf("held\n");
    // Stdout is fully buffered on a pipe, so a reader there would otherwise not see this line yet.
    std::fflush(stdout);
    while (!g_stop) {
        unsigned char byte = 0;
        if (read(fd, &byte, 1) == 1) {
            std::printf("%02x\n", byte);
            std::fflush(stdout);
        } else {
            usleep(2000);
        }
    }
    if (!lockFile.empty())
        unlink(lockFile.c_str());
    close(fd);
    return 0;
}
