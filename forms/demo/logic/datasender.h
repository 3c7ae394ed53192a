#pragma once

#include <QByteArray>
#include <QString>

class MSComm;
struct DemoState;

// The staging file of a send in character form, in the current directory.
inline const QString kStagingFile = QStringLiteral("fil_tx.txt");

// Sends the send area's text through the module as payload: DTR dropped, one write per byte,
// DTR raised. In character form the bytes are the text in the ANSI code page, staged through
// the staging file; in hex form the bytes parsehex reads from it. Returns false, having written
// nothing, when the port is not open. A staging file that could not be written is said in
// `stagingFailure`, for the user; the bytes go out all the same.
bool senddata(MSComm &comm, DemoState &state, const QString &text,
              const QString &stagingPath = kStagingFile, QString *stagingFailure = nullptr);

// Writes the bytes to the staging file, replacing whatever entry has its name (a symbolic link
// is replaced, not written through), with the mode a plain create gives it, and reads the file
// back. When the file cannot be made, written or read, the bytes come back as given (what goes
// out never depends on the disk), a file left under the name is removed so that it cannot pass
// for these bytes, and `failure` says so in a sentence for the user.
QByteArray stagebytes(const QByteArray &bytes, const QString &stagingPath,
                      QString *failure = nullptr);
