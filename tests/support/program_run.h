// Runs a program as a child process with exactly the given environment, collecting what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// The longest run of this project's programs in the tests, a live
// calibration over some 600 frames, takes about 5 s natively (35 s behind the
// ARM emulator): the limit leaves a wide margin, and behind the emulator it
// is multiplied (see runProgram).
constexpr std::chrono::seconds kProgramTimeLimit(60);

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when it did not exit normally
    bool timedOut = false;  // killed, with its process group, at the time limit
};

// Runs argv[0] with the arguments after it (behind the emulator when the
// tests are cross-built); environment: "NAME=value" entries, nothing inherited.
// A program still running after timeLimit is killed with every process in its
// group, and the calling test fails with a message naming it.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment = {"PATH=/usr/bin:/bin"},
                      std::chrono::seconds timeLimit = kProgramTimeLimit);

// Whether runProgram puts an emulator in front (the tests were cross-built);
// arguments given before the program then go to the emulator.
bool runsBehindEmulator();

// Whether a file or device exists at path.
bool pathExists(const char* path);
