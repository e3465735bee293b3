// The installed board's view of camtrack's unit: systemctl's and the journal's answers, the console's state, the screen.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace board {

inline const char* const kUnit = "camtrack.service";

// Standard output of a shell command, without its last newline.
std::string output(const std::string& command);
std::string unitProperty(const std::string& name, const std::string& unit = kUnit);
// "ActiveState (SubState), result Result" of camtrack.service.
// The whole system's last LINES journal lines, systemd's own included, on one line.
std::string systemJournalTail(int lines);
std::string unitState();
// The last lines the journal holds of the unit, systemd's own included, on one line.
std::string journalTail();
// Waits until the unit's ActiveState is one of `states` (space-separated); false on time-out.
bool waitForUnit(const std::string& states, double timeout);
// Polls until the framebuffer shows the picture; when it did (CLOCK_MONOTONIC seconds), or -1 on time-out.
double waitForPicture(const cv::Mat& expected, double timeout);
bool textMode(const char* tty);
// getty@tty1's state, tty1's mode and the active console, for a failure's reason.
std::string consoleState();
// Waits until tty1 has its login prompt again, in text mode and shown; false on time-out.
bool waitForConsoleBack();
// `systemctl start` on a black screen, then the checkerboard of this start; false (and a failure) when it does not come.
bool startUnit(const std::string& scenario);

}  // namespace board
