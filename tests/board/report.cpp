// The board agent's report: its PASS, FAIL and FIGURE lines, and the failures counted.
#include "report.h"

#include <cstdio>
#include <string>

namespace board {

namespace {

int failures = 0;  // FAIL lines so far

}  // namespace

void pass(const std::string& name) { printf("board: PASS %s\n", name.c_str()); }
void fail(const std::string& name, const std::string& why) {
    ++failures;
    printf("board: FAIL %s: %s\n", name.c_str(), why.c_str());
}
void figure(const std::string& name, const std::string& value) {
    printf("board: FIGURE %s: %s\n", name.c_str(), value.c_str());
}
std::string fixed(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

int failureCount() { return failures; }

void carryFailures(int earlier) { failures += earlier; }

}  // namespace board
