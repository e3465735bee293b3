// Runs a program as a child process with exactly the given environment, collecting its standard output.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;  // standard output only; standard error passes through
    int status = -1;  // exit status, or -1 when it did not exit normally
};

// environment: "NAME=value" entries, nothing inherited.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& environment);

// Whether a file or device exists at path.
bool pathExists(const char* path);
