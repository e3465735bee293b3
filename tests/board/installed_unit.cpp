// The installed board's view of camtrack's unit: systemctl's and the journal's answers, the console's state, the screen.
#include "installed_unit.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "board_checks.h"
#include "tracking_types.h"

namespace board {

// Standard output of a shell command, without its last newline.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string unitProperty(const std::string& name, const std::string& unit) {
    return output("systemctl show -p " + name + " --value " + unit);
}

std::string unitState() {
    return unitProperty("ActiveState") + " (" + unitProperty("SubState") + "), result " + unitProperty("Result");
}

// The last lines the journal holds of the unit, systemd's own included, on one line.
std::string journalTail() {
    std::string lines = output(std::string("journalctl -b -q -o cat -n 4 -u ") + kUnit);
    std::replace(lines.begin(), lines.end(), '\n', '|');
    return "journal: " + lines;
}

std::string systemJournalTail(int lines) {
    std::string text = output("journalctl -b -q -o short-monotonic --no-hostname -n " + std::to_string(lines));
    std::replace(text.begin(), text.end(), '\n', '|');
    return "system journal: " + text;
}

// Waits until the unit's ActiveState is one of `states` (space-separated); false on time-out.
bool waitForUnit(const std::string& states, double timeout) {
    const double until = monotonicSeconds() + timeout;
    do {
        if ((" " + states + " ").find(" " + unitProperty("ActiveState") + " ") != std::string::npos) return true;
        usleep(200000);
    } while (monotonicSeconds() < until);
    return false;
}

// Polls until the framebuffer shows the picture, with no process of the agent's to watch.
double waitForPicture(const cv::Mat& expected, double timeout) {
    const double until = monotonicSeconds() + timeout;
    while (monotonicSeconds() < until) {
        if (compareScreen(expected).empty()) return monotonicSeconds();
        usleep(100000);
    }
    return -1;
}

bool textMode(const char* tty) {
    const int fd = open(tty, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int mode = -1;
    if (fd >= 0) {
        ioctl(fd, KDGETMODE, &mode);
        close(fd);
    }
    return mode == KD_TEXT;
}

std::string consoleState() {
    return "getty@tty1 " + unitProperty("ActiveState", "getty@tty1.service") + ", tty1 " +
           (textMode("/dev/tty1") ? "text" : "graphics") + " mode, active console " + std::to_string(activeConsole());
}

// Waits until tty1 has its login prompt again, in text mode and shown; false on time-out.
bool waitForConsoleBack() {
    const double until = monotonicSeconds() + kExitTimeout;
    do {
        if (unitProperty("ActiveState", "getty@tty1.service") == "active" && textMode("/dev/tty1") &&
            activeConsole() == 1) {
            return true;
        }
        usleep(500000);
    } while (monotonicSeconds() < until);
    return false;
}

// `systemctl start`, then the checkerboard of this start; false (and a failure) when it does not come.
bool startUnit(const std::string& scenario) {
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    if (!shell(std::string("systemctl start ") + kUnit)) {
        fail(scenario, "systemctl start refused; " + journalTail());
        return false;
    }
    ExpectedScreen expected;
    if (waitForPicture(expected.picture(), kStartTimeout) < 0) {
        const std::string pid = unitProperty("MainPID");
        fail(scenario, "no checkerboard; camtrack.service " + unitState() + ", camtrack waiting in " +
                           output("cat /proc/" + pid + "/wchan 2>/dev/null") + ", active console " +
                           std::to_string(activeConsole()) + "; " + journalTail());
        return false;
    }
    return true;
}

}  // namespace board
