#pragma once

#include "serial/scriptedport.h"

#include <cstdint>

class MessageBoxes;

// Puts a fresh scripted port behind port number `port` of the registry the tool uses.
ScriptedPort &installScriptedPort(int16_t port);

// Unloads every window and forgets every port, so that each test starts as the tool does.
void resetTool();

// The tool as a user leaves it who has opened port 2 at 1200 baud: reset, a fresh scripted port
// behind port 2, the main window shown and the port opened through the opening routine, whose
// message `boxes` answered and then forgot. Null when the port did not open with that message.
ScriptedPort *startWithOpenPort(MessageBoxes &boxes);
