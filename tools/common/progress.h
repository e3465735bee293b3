// A tool's progress on standard error: one line rewritten in place on a terminal, at most once an interval.
#pragma once

#include <chrono>
#include <string>

class Progress {
public:
    // What it does when standard error is no terminal.
    enum class OffTerminal { kSilent, kLines };
    // The first line is due one interval after it is made.
    Progress(std::chrono::milliseconds every, OffTerminal offTerminal);

    // Whether a line is due now; when it is, the next is due an interval later.
    bool due();
    // Seconds since it was made.
    double elapsed() const;
    // "NAME: text", over the previous line on a terminal, as a line of its own off it.
    void show(const std::string& text);
    // Ends the terminal's line, when one was shown, so that other lines follow it.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds every_;
    bool onTerminal_;
    bool silent_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point next_;
};
