// The guest system as the board agent uses it: shell commands, its uptime, its consoles.
#include "guest_system.h"

#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace board {

namespace {

// The helper camtrack's package runs for its unit before and after camtrack.
const char* const kConsoleReset = "/usr/libexec/camtrack/camtrack-console-reset";

}  // namespace

double uptimeSeconds() {
    std::ifstream file("/proc/uptime");
    double up = 0;
    file >> up;
    return up;
}

bool shell(const std::string& command) { return system(command.c_str()) == 0; }

// Text mode, the keyboard back to translating and switching unlocked: what a
// camtrack that could not shut down (SIGKILL) leaves undone on the console,
// repaired by the package's own helper. Every console is set back, not only
// the active one (SDL took a free console here, not tty1), twice: a start that
// waited for its console to become active may have its switch carried out once
// switching is unlocked.
bool resetConsole() {
    bool ok = true;
    for (int pass = 0; pass < 2; ++pass) {
        for (int vt = 1; vt <= 12; ++vt) {
            ok = shell(std::string(kConsoleReset) + " /dev/tty" + std::to_string(vt)) && ok;
        }
        usleep(200000);  // a pending switch happens now
    }
    return ok;
}

int activeConsole() {
    const int console = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    vt_stat state{};
    if (console >= 0) {
        ioctl(console, VT_GETSTATE, &state);
        close(console);
    }
    return state.v_active;
}

}  // namespace board
