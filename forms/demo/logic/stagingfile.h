#pragma once

#include <QByteArray>
#include <QString>

// The staging file of a send in character form, in the current directory.
inline const QString kStagingFile = QStringLiteral("fil_tx.txt");

// Writes the bytes to the staging file, replacing whatever entry has its name (a symbolic link
// is replaced, not written through), with the mode a plain create gives it, and reads the file
// back. When the file cannot be made, written or read, the bytes come back as given (what goes
// out never depends on the disk), a file left under the name is removed so that it cannot pass
// for these bytes, and `failure` says so in a sentence for the user.
QByteArray stagebytes(const QByteArray &bytes, const QString &stagingPath,
                      QString *failure = nullptr);
