#pragma once

#include "forms/demo/logic/receivetaken.h"

#include <functional>

class MSComm;
class TextControl;
struct DemoState;

namespace receivearea {
constexpr int kCutAt = 2400;
constexpr int kKeep = 2100;
} // namespace receivearea

namespace receivedispatch {
// A receive event's loop hands the window back to the event loop after about this long; the
// serial control raises the event again for what still waits.
constexpr int kSliceMs = 50;
} // namespace receivedispatch

// The receive event's handler: pass by pass, bytes that wait while DSR is asserted go to the
// reply parser, the others to the receive area. A pass that consumes nothing ends the loop and
// leaves the bytes for the next receive event; so does a parser that stopped receive events to
// collect a reply for its flush. After `sliceMs` (no limit when negative) the loop ends between
// two passes and the rest is left to the next receive event. Returns what it took: the bytes
// shown as payload, and the replies that its parser steps ended.
ReceiveTaken dispatchreceive(MSComm &comm, DemoState &state, TextControl &receiveArea,
                             const std::function<void()> &parserStep,
                             int sliceMs = receivedispatch::kSliceMs);

// Drains every waiting byte into the receive area, as characters or hex groups, and keeps the
// area below 2400 characters by cutting it to its last 2100.
void displayreceived(MSComm &comm, DemoState &state, TextControl &receiveArea);

// The user's switch of the receive format ends the character stream: a double-byte character's
// first byte that still waits for its second shows now, as the form switched to shows a byte
// that starts no character (its hex group, or U+FFFD in the character form).
void endcharacters(MSComm &comm, DemoState &state, TextControl &receiveArea);
