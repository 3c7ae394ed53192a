#pragma once

#include "forms/demo/logic/stagingfile.h"

#include <QString>

class MSComm;
struct DemoState;

// Sends the send area's text through the module as payload: DTR dropped, one write per byte,
// DTR raised. In character form the bytes are the text in the ANSI code page, staged through
// the staging file; in hex form the bytes parsehex reads from it. Returns false, having written
// nothing, when the port is not open. A staging file that could not be written is said in
// `stagingFailure`, for the user; the bytes go out all the same.
bool senddata(MSComm &comm, DemoState &state, const QString &text,
              const QString &stagingPath = kStagingFile, QString *stagingFailure = nullptr);
