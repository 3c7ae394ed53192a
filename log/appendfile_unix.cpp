#include "log/appendfile.h"

#include "serial/systemerror.h"

#include <cerrno>
#include <unistd.h>

namespace appendfile {

std::optional<QString> appendLines(int fd, QByteArrayView lines) {
    const off_t start = ::lseek(fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < lines.size()) {
        const ssize_t n =
            ::write(fd, lines.data() + done, static_cast<size_t>(lines.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : EIO;
        // A line cut short would pass for a whole one: the file ends on the last whole line.
        if (done > 0 && start >= 0) {
            const qsizetype whole = lines.first(done).lastIndexOf('\n') + 1;
            if (::ftruncate(fd, start + whole) != 0) {
                // The cut line stays; the reason below still tells why.
            }
        }
        return systemErrorText(error);
    }
    return std::nullopt;
}

} // namespace appendfile
