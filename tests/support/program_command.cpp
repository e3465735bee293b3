// The command line that starts a program of this project from a test, cross-built or not.
#include "program_command.h"

std::vector<std::string> programCommand(const std::string& program) {
    // CAMTRACK_EMULATOR: the emulator's command as string literals, set by the
    // build only when it cross-compiles.
#ifdef CAMTRACK_EMULATOR
    std::vector<std::string> command = {CAMTRACK_EMULATOR};
#else
    std::vector<std::string> command;
#endif
    command.push_back(program);
    return command;
}
