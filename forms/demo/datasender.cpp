/*
 * Sends a text through an open port one byte at a time, switching DTR off before the first byte
 * and on after the last. Character form passes through a staging file and is read back; hex form
 * is parsed into hexbuf.
 */
#include "forms/demo/datasender.h"

#include "forms/demo/demostate.h"
#include "hex/parsehex.h"
#include "serial/mscomm.h"
#include "text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

// Each failure returns the caller's bytes, so a staging problem does not stop the send.
QByteArray stagebytes(const QByteArray &bytes, const QString &stagingPath) {
    const QFileInfo target(stagingPath);
    // Created in the target's own directory because rename() cannot cross file systems.
    QTemporaryFile staged(
        target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    staged.setAutoRemove(true);
    if (!staged.open() || staged.write(bytes) != bytes.size() || !staged.flush())
        return bytes;
    staged.close();
    // rename() swaps the directory entry itself, so a link in its place is never followed.
    if (std::rename(QFile::encodeName(staged.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return bytes;
    staged.setAutoRemove(false);
    QFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return bytes;
    const qint64 length = file.size();
    QByteArray back = file.read(length);
    if (back.size() != length)
        return bytes;
    return back;
}

bool senddata(MSComm &comm, DemoState &state, const QString &text, const QString &stagingPath) {
    if (!comm.PortOpen())
        return false;
    comm.setDTREnable(false);
    const QByteArray *bytes = nullptr;
    if (state.sendmode == 0) {
        state.rxbuf = stagebytes(codepage::toAnsi(text), stagingPath);
        bytes = &state.rxbuf;
    } else {
        parsehex(text);
        bytes = &hexbuf;
    }
    // Three bytes make three setOutput() calls; with none, DTR still toggles and the result is
    // true.
    for (char byte : *bytes) {
        state.onebyte[0] = byte;
        comm.setOutput(state.onebyte);
    }
    comm.setDTREnable(true);
    return true;
}
