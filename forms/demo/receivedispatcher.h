#pragma once

#include <functional>

class MSComm;
class TextControl;
struct DemoState;

// The receive event's handler: pass by pass, bytes that wait while DSR is asserted go to the
// reply parser, the others to the receive area. A pass that consumes nothing ends the loop and
// leaves the bytes for the next receive event; so does a parser that stopped receive events to
// collect a reply for its flush.
void dispatchreceive(MSComm &comm, DemoState &state, TextControl &receiveArea,
                     const std::function<void()> &parserStep);

// Drains every waiting byte into the receive area, as characters or hex groups, and keeps the
// area below 2400 characters by cutting it to its last 2100.
void displayreceived(MSComm &comm, DemoState &state, TextControl &receiveArea);

namespace receivearea {
constexpr int kCutAt = 2400;
constexpr int kKeep = 2100;
} // namespace receivearea
