// The command line that starts a program of this project from a test, cross-built or not.
#pragma once

#include <string>
#include <vector>

// The argument vector for execv: the program alone, or, when the tests were
// cross-built, the program behind the emulator that the tests run under.
std::vector<std::string> programCommand(const std::string& program);
