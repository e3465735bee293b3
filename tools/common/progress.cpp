// A tool's progress on standard error, rewritten in place on a terminal.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "tool_command_line.h"

Progress::Progress(std::chrono::milliseconds every, OffTerminal offTerminal)
    : every_(every),
      onTerminal_(isatty(STDERR_FILENO) != 0),
      silent_(!onTerminal_ && offTerminal == OffTerminal::kSilent),
      start_(Clock::now()),
      next_(start_ + every) {}

bool Progress::due() {
    const Clock::time_point now = Clock::now();
    if (silent_ || now < next_) {
        return false;
    }
    next_ = now + every_;
    return true;
}

double Progress::elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Progress::show(const std::string& text) {
    std::fprintf(stderr, "%s%s: %s%s", onTerminal_ ? "\r" : "", toolName(), text.c_str(), onTerminal_ ? "" : "\n");
    shown_ = true;
}

void Progress::finish() {
    if (shown_ && onTerminal_) {
        std::fputc('\n', stderr);
    }
    shown_ = false;
}
