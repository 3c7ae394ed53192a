#pragma once

#include "forms/demo/logic/receivetaken.h"

#include <QString>

class MSComm;
class TextControl;
struct DemoState;

// Where the reply parser's results go: the parameter window's four fields, the command window's
// reply area, the status message box and the flush timer.
class ReplyOutputs {
public:
    virtual ~ReplyOutputs() = default;
    // 1 frequency, 2 identity address, 3 destination address, 4 software version.
    virtual TextControl &field(int number) = 0;
    virtual TextControl &replyArea() = 0;
    // Shows the status report and returns once the user has dismissed it.
    virtual void statusMessage(const QString &text) = 0;
    virtual void setFlushTimer(bool enabled) = 0;
};

// One step of the reply parser, run by the receive dispatcher while DSR is asserted. It reads
// raw bytes whatever the input mode, and a payload step takes nothing until its whole payload
// waits.
void replystep(MSComm &comm, DemoState &state, ReplyOutputs &outputs);

// A reply whose DSR fell before its last byte, the bytes after it already shown as payload:
// its frame is cut. The parser drops it and waits for a new frame, so that a later reply starts
// afresh and no later byte is read as the rest of this one. Nothing while no frame is under
// way, or while the flush of an unrecognised reply collects its rest.
void replycut(MSComm &comm, DemoState &state);

// The flush of an unrecognised reply, 50 ms after its code: the bytes that wait go to the reply
// area, and the parser waits for a new frame. Returns the reply it ended, if one was under way.
ReceiveTaken replyflush(MSComm &comm, DemoState &state, ReplyOutputs &outputs);
