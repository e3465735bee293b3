// The tools' command line: their one way of saying what went wrong, and --help.
#include "tool_command_line.h"

#include <cstdio>

namespace {

const char* name = "";

}  // namespace

void setToolName(const char* toolName) {
    name = toolName;
}

const char* toolName() {
    return name;
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", name, line.c_str());
}

int fail(int status, const std::string& line) {
    say(line);
    return status;
}

int badArguments(const std::string& why) {
    return fail(kBadArguments, why + " (see --help)");
}

int unknownOption(const std::string& arg) {
    return badArguments("unknown option '" + arg + "'");
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

int showHelp(const std::string& usage) {
    std::fputs(usage.c_str(), stdout);
    return kDone;
}
