#pragma once

#include "support/scriptedport.h"

#include <cstdint>

// Puts a fresh scripted port behind port number `port` of the registry the tool uses.
ScriptedPort &installScriptedPort(int16_t port);

// Unloads every window and forgets every port, so that each test starts as the tool does.
void resetTool();
