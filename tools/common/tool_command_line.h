// The tools' command line: their exit statuses, the one way each says what went wrong, --help, and the outcome of reading arguments.
#pragma once

#include <optional>
#include <string>

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// What reading the arguments leaves: nothing to go on, or the status to end with.
using ArgumentsOutcome = std::optional<int>;
constexpr std::nullopt_t kGoOn = std::nullopt;

// The name that starts each of the tool's lines on standard error; main
// gives it first.
void setToolName(const char* name);
const char* toolName();

// "NAME: line" on standard error.
void say(const std::string& line);
// Says the line and gives the status to end with.
int fail(int status, const std::string& line);
// Says why the arguments are bad, pointing to --help; kBadArguments.
int badArguments(const std::string& why);
int unknownOption(const std::string& arg);

bool isHelp(const std::string& arg);
// Prints the usage on standard output; the status --help ends with.
int showHelp(const std::string& usage);
