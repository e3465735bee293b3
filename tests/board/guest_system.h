// The guest system as the board agent uses it: shell commands, its uptime, its consoles.
#pragma once

#include <string>

namespace board {

double uptimeSeconds();
bool shell(const std::string& command);
// The console back to text, every console: the package's own repair.
bool resetConsole();
// The virtual console shown (VT_GETSTATE), 0 when it cannot be asked.
int activeConsole();

}  // namespace board
