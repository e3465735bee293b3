// The board agent's report: its PASS, FAIL and FIGURE lines, and the failures counted.
#pragma once

#include <string>

namespace board {

// "board: PASS name", "board: FAIL name: why", "board: FIGURE name: value".
void pass(const std::string& name);
void fail(const std::string& name, const std::string& why);
void figure(const std::string& name, const std::string& value);
std::string fixed(double value, int decimals = 2);
std::string quoted(const std::string& text);

// The FAIL lines said so far, those carried over a reboot included.
int failureCount();
// Adds an earlier boot's failures (the installed board's state file).
void carryFailures(int earlier);

}  // namespace board
