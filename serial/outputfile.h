#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>

// A file the tool writes: the session log, a raw capture, an export, a saved receive area. Each
// is opened by the same rule, so that no name makes the tool write where it was not asked to,
// or wait:
// - a symbolic link in its place is followed only where following it is safe: never one that
//   another user planted in a sticky folder anyone may write to (/tmp), unless that user owns
//   the folder too, as the kernel's protected links rule has it (whether or not the machine
//   enforces that rule as well);
// - only a regular file is written: a FIFO, a device or a socket under the name is refused,
//   and the opening never waits for a reader.
namespace outputfile {

enum class Mode {
    Append,   // at the end, creating the file
    Truncate, // from the start, creating the file or emptying it
};

// Opens `path` by the rule above; `file` is then open, unbuffered, on it. Otherwise the reason
// for the user comes back.
std::optional<QString> open(QFile &file, const QString &path, Mode mode);

// Whether the file open on `handle` still has the name `path`: false once it was removed, or
// another file took its name.
bool stillNamed(int handle, const QString &path);

// A file written whole or not at all: the bytes go to a new file beside it, which takes the
// file's name at commit(), so that a failure leaves the file as it was. The name is chosen by
// the rule above (a link that may be followed leads to the file replaced; the link stays).
class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;
    ~Replacement();

    // The reason for the user when the file cannot be begun.
    std::optional<QString> open(const QString &path);
    // False once a write failed; commit() then tells why.
    bool write(QByteArrayView bytes);
    // Puts the new file in place; the reason when that or a write failed (the file stays as it
    // was).
    std::optional<QString> commit();

private:
    void discard();

    int m_fd = -1;
    int m_error = 0;
    QByteArray m_target;
    QByteArray m_staged;
};

} // namespace outputfile
