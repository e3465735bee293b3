// Runs a program as a child process with exactly the given environment, collecting what it prints.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs argv[0] with the arguments after it (behind the emulator when the
// tests are cross-built); environment: "NAME=value" entries, nothing inherited.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment = {"PATH=/usr/bin:/bin"});

// Whether a file or device exists at path.
bool pathExists(const char* path);
