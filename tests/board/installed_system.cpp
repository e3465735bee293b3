// The board agent on the installed system: camtrack started by its unit, the package installed by apt.
#include "installed_system.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "board_checks.h"
#include "camtrack_process.h"
#include "display.h"
#include "framebuffer.h"
#include "game_pad.h"
#include "installed_recovery.h"
#include "installed_tuio.h"
#include "installed_unit.h"
#include "keyboard.h"
#include "tracking_types.h"
#include "vivid_loop.h"

namespace board {
namespace {

// Run as a service of its own on the Debian system board-test.sh --installed
// boots; KIND comes from the kernel's command line (camtrack_board.kind=), and
// camtrack_board.restart=yes there checks `systemctl restart` on a kind other than vfb.
// The first boot ends in a reboot, after which the agent goes on from its state file.

const char* const kStateFile = "/var/lib/camtrack-board/state";
const char* const kPackage = "/root/camtrack_*.deb";
// The options of vivid and vfb are the board's modprobe.d (tests/board/guest/camtrack-board.conf).
const char* const kVividLoad = "modprobe vivid";
constexpr double kLateCamera = 5;  // the camera arrives this long after the agent started

int bitsPerPixel() {
    const int fd = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
    fb_var_screeninfo var{};
    if (fd < 0) return 0;
    const bool ok = ioctl(fd, FBIOGET_VSCREENINFO, &var) == 0;
    close(fd);
    return ok ? static_cast<int>(var.bits_per_pixel) : 0;
}

std::string framebufferMode() {
    const int fd = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
    fb_var_screeninfo var{};
    if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) {
        if (fd >= 0) close(fd);
        return "no /dev/fb0";
    }
    close(fd);
    return std::to_string(var.xres) + "x" + std::to_string(var.yres) + ", " + std::to_string(var.bits_per_pixel) +
           " bits per pixel";
}

// The board's framebuffer as it is before camtrack's unit sets its mode. vfb
// has no device to be found by, so it is loaded here as a board's own
// framebuffer driver would be; the DRM one comes with its device.
bool framebufferAtBoot(const std::string& kind) {
    if (kind == "vfb" && !shell("modprobe vfb")) {
        fail("framebuffer", "vfb does not load");
        return false;
    }
    for (int i = 0; i < 600 && access("/dev/fb0", F_OK) != 0; ++i) usleep(100000);
    figure("framebuffer at boot (" + kind + ")", framebufferMode());
    if (kind == "vfb") {
        bitsPerPixel() == 8 ? pass("vfb comes up at its default 8 bits per pixel")
                            : fail("vfb at boot", framebufferMode() + ", not 8 bits per pixel");
    }
    return access("/dev/fb0", F_OK) == 0;
}

// Once camtrack is up: the mode the unit set, and the journal of this start.
void checkStartedUnit() {
    const std::string mode = framebufferMode();
    Framebuffer fb;
    fb.ok() && fb.width() == kDisplayWidth && fb.height() == kDisplayHeight
        ? pass("fbset step: the framebuffer is " + mode)
        : fail("fbset step", "the framebuffer is " + mode);
    const std::string invocation = unitProperty("InvocationID");
    const std::string query = "journalctl -b -q -o cat _SYSTEMD_INVOCATION_ID=" + invocation;
    std::string lines;
    const double until = monotonicSeconds() + 30;  // journald may take a moment under emulation
    while ((lines = output(query)).empty() && monotonicSeconds() < until) usleep(500000);
    std::replace(lines.begin(), lines.end(), '\n', '|');
    lines + "\n" == kJoystickLine ? pass("the journal of camtrack.service holds camtrack's lines, nothing else")
                                  : fail("the journal of camtrack.service", "holds " + quoted(lines));
}

// The journal's lines at priority PRIORITIES (journalctl -p) of boot BOOT (journalctl -b), as notes.
void noteJournal(const std::string& boot, const std::string& priorities) {
    const std::string lines =
        output("journalctl -q -o cat --no-pager -b " + boot + " -p " + priorities + " 2>&1 | tail -n 20");
    std::istringstream stream(lines);
    std::string line;
    int count = 0;
    while (std::getline(stream, line)) {
        printf("board: NOTE journal -b %s -p %s: %s\n", boot.c_str(), priorities.c_str(), line.c_str());
        ++count;
    }
    if (count == 0) printf("board: NOTE journal -b %s -p %s: no line\n", boot.c_str(), priorities.c_str());
}

// Seconds from boot (CLOCK_MONOTONIC) to a unit's entering its active state.
std::string activeAfterBoot(const std::string& unit) {
    return fixed(atof(unitProperty("ActiveEnterTimestampMonotonic", unit).c_str()) / 1e6);
}

// A process's user, group and supplementary groups, from /proc/PID/status.
struct Credentials {
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
};

Credentials credentialsOf(const std::string& pid) {
    Credentials credentials;
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        if (line.rfind("Uid:", 0) == 0) fields >> credentials.user;
        if (line.rfind("Gid:", 0) == 0) fields >> credentials.group;
        for (gid_t group; line.rfind("Groups:", 0) == 0 && fields >> group;) credentials.groups.push_back(group);
    }
    return credentials;
}

// Whether a process with CREDENTIALS opens PATH for reading; else why not.
std::string openedAs(const Credentials& credentials, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(credentials.groups.size(), credentials.groups.data()) != 0 || setgid(credentials.group) != 0 ||
            setuid(credentials.user) != 0) {
            _exit(255);
        }
        _exit(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "no process to try it";
    const int error = WEXITSTATUS(status);
    return error == 0 ? "" : error == 255 ? "camtrack's credentials cannot be taken" : std::strerror(error);
}

// camtrack's own user and groups, as its unit runs it, open the game pad's
// nodes (joydev's and its event node) and not a keyboard's.
void checkJoysticksOnly() {
    shell("modprobe evdev");  // event nodes, as a board with a keyboard has them
    Keyboard keyboard;
    if (!keyboard.error().empty()) {
        fail("a keyboard beside the game pad", keyboard.error());
        return;
    }
    const Credentials camtrack = credentialsOf(unitProperty("MainPID"));
    const std::string padEvent =
        "/dev/input/" + output("ls /sys/class/input/js0/device | grep -m1 '^event'");
    const std::string keyboardOpened = openedAs(camtrack, keyboard.node());
    const std::string padOpened = openedAs(camtrack, "/dev/input/js0") + openedAs(camtrack, padEvent);
    figure("a keyboard's event node, as camtrack's unit runs it", keyboardOpened.empty() ? "opened" : keyboardOpened);
    figure("the game pad's nodes' group", output("stat -c %G /dev/input/js0 " + padEvent + " | sort -u | paste -sd ' '"));
    camtrack.user != 0 && !keyboardOpened.empty() && padOpened.empty()
        ? pass("camtrack, as its unit runs it, cannot open a keyboard's event node, and opens the game pad's")
        : fail("joysticks only", "keyboard " + (keyboardOpened.empty() ? "opened" : keyboardOpened) + ", pad " +
                                     (padOpened.empty() ? "opened" : padOpened) + ", user " +
                                     std::to_string(camtrack.user));
}

// A joystick quit ends the unit cleanly and gives tty1 back to its login prompt.
void checkJoystickQuit(GamePad& pad) {
    pad.set(15, true);
    waitForUnit("inactive failed", kExitTimeout);
    pad.set(15, false);
    unitProperty("ActiveState") == "inactive" && unitProperty("Result") == "success"
        ? pass("joystick quit: camtrack.service ends cleanly (inactive, result success)")
        : fail("joystick quit", "camtrack.service " + unitState() + "; " + journalTail());
    waitForConsoleBack() ? pass("joystick quit: the console comes back (getty on tty1, text mode)")
                         : fail("console after a joystick quit", consoleState());
}

// COMMAND while camtrack runs (`systemctl restart`, an upgrade): a new
// camtrack on tty1 with its picture, and the login prompt not started in between.
void checkReplacedWhileRunning(const std::string& scenario, const std::string& command) {
    const std::string pid = unitProperty("MainPID");
    const std::string gettyLeftInactive = unitProperty("InactiveExitTimestampMonotonic", "getty@tty1.service");
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    if (!shell(command)) {
        fail(scenario, "refused; " + journalTail());
        return;
    }
    ExpectedScreen expected;
    const bool shown = waitForPicture(expected.picture(), kStartTimeout) >= 0;
    const std::string newPid = unitProperty("MainPID");
    const bool gettyStayed =
        unitProperty("InactiveExitTimestampMonotonic", "getty@tty1.service") == gettyLeftInactive &&
        unitProperty("ActiveState", "getty@tty1.service") == "inactive";
    shown && newPid != pid && newPid != "0" && gettyStayed && activeConsole() == 1
        ? pass(scenario + ": a new camtrack on tty1 shows the picture, the login prompt stays stopped")
        : fail(scenario, std::string(shown ? "" : "no checkerboard, ") + "camtrack pid " + pid + " then " + newPid +
                             ", getty@tty1 " + unitProperty("ActiveState", "getty@tty1.service") +
                             (gettyStayed ? "" : " (started in between)") + ", active console " +
                             std::to_string(activeConsole()) + "; " + journalTail());
}

// A stop is judged by how it ended, which systemd records: camtrack's own exit with status 0 on
// SIGTERM, not its SIGKILL after the unit's stop timeout (90 s). How long it took is a figure
// (bench/results/installed-board.md): on the emulated board it measures the emulator as much as
// the unit.
void checkStartStop(bool restart) {
    if (!startUnit("systemctl start camtrack")) return;
    if (restart) {
        checkReplacedWhileRunning("systemctl restart camtrack", std::string("systemctl restart ") + kUnit);
        // The same version again takes the upgrade's path (postinst configure with the old version).
        checkReplacedWhileRunning("apt-get install --reinstall ./camtrack_*.deb while camtrack runs",
                                  std::string("apt-get install --reinstall -y -q -o DPkg::Lock::Timeout=600 ") +
                                      kPackage + " >/tmp/apt-reinstall.log 2>&1");
    }
    const double sent = monotonicSeconds();
    shell(std::string("systemctl stop ") + kUnit);
    const double took = monotonicSeconds() - sent;
    // systemd's timestamps are CLOCK_MONOTONIC in microseconds, as `sent` is.
    const double exited = atof(unitProperty("ExecMainExitTimestampMonotonic").c_str()) / 1e6;
    const double inactive = atof(unitProperty("InactiveEnterTimestampMonotonic").c_str()) / 1e6;
    figure("systemctl stop camtrack, s", fixed(took));
    figure("systemctl stop: SIGTERM to camtrack's exit, s", fixed(exited - sent));
    figure("systemctl stop: the unit's last step (console reset, login prompt), s", fixed(inactive - exited));
    const std::string code = unitProperty("ExecMainCode");  // 1: the process exited (CLD_EXITED), 2: killed
    const std::string status = unitProperty("ExecMainStatus");
    code == "1" && status == "0" && unitProperty("ActiveState") == "inactive" && unitProperty("Result") == "success"
        ? pass("systemctl stop camtrack: camtrack ends on SIGTERM with status 0, the unit inactive, result success")
        : fail("systemctl stop camtrack", "camtrack's end: code " + code + " (1 exited, 2 killed), status " + status +
                                              ", after " + fixed(took) + " s; camtrack.service " + unitState());
    waitForConsoleBack() ? pass("systemctl stop camtrack: the console comes back (getty on tty1, text mode)")
                         : fail("console after systemctl stop", consoleState());
}

// The README's drop-in for the camera's controls, as the installed README gives it: its v4l2-ctl
// line runs before camtrack, and fails on a camera without those controls (vivid has no exposure),
// after which camtrack starts all the same (the line's "-"); a line of the same form for a control
// vivid has takes effect. The unit is left stopped, without the drop-in, the control as it was.
void checkCameraControlsDropIn() {
    const char* const kScenario = "the README's camera-controls drop-in";
    const std::string line =
        output("grep -m1 '^ExecStartPre=-/usr/bin/v4l2-ctl ' /usr/share/doc/camtrack/README.md");
    if (line.empty()) {
        fail(kScenario, "no ExecStartPre=-/usr/bin/v4l2-ctl line in /usr/share/doc/camtrack/README.md");
        return;
    }
    const std::string before = output("v4l2-ctl -d /dev/video0 -C brightness");
    shell("mkdir -p /etc/systemd/system/camtrack.service.d");
    std::ofstream("/etc/systemd/system/camtrack.service.d/camera-controls.conf")
        << "[Service]\n" << line << "\nExecStartPre=-/usr/bin/v4l2-ctl -d /dev/video0 -c brightness=100\n";
    shell("systemctl daemon-reload");
    if (startUnit(kScenario)) {
        const std::string after = output("v4l2-ctl -d /dev/video0 -C brightness");
        after == "brightness: 100"
            ? pass(std::string(kScenario) + ": camtrack starts past the README's line, which vivid refuses, and a "
                                            "control of the same form is set before it (" + before + " -> 100)")
            : fail(kScenario, "vivid's " + after + " (before: " + before + "); " + journalTail());
        shell(std::string("systemctl stop ") + kUnit);
        if (!waitForConsoleBack()) fail(std::string(kScenario) + ": console after the stop", consoleState());
    }
    shell("rm -r /etc/systemd/system/camtrack.service.d && systemctl daemon-reload");
    const std::size_t colon = before.find(": ");
    if (colon != std::string::npos) shell("v4l2-ctl -d /dev/video0 -c brightness=" + before.substr(colon + 2));
}

bool camtrackProcessLeft() {
    return !output("for f in /proc/[0-9]*/comm; do grep -qx camtrack $f 2>/dev/null && echo $f; done").empty();
}

// Removal while camtrack runs, then the package installed again from the
// .deb on the disk (no network): its unit enabled as before.
void checkRemoveAndInstall() {
    if (unitProperty("ActiveState") != "active") startUnit("start before apt-get remove");
    const double started = monotonicSeconds();
    const bool removed = shell("apt-get remove -y -q camtrack >/tmp/apt-remove.log 2>&1");
    figure("apt-get remove camtrack while it runs, s", fixed(monotonicSeconds() - started));
    const std::string state = unitProperty("ActiveState");
    figure("camtrack.service after apt-get remove", unitState() + ", unit file " + unitProperty("UnitFileState") +
                                                        ", load state " + unitProperty("LoadState"));
    removed && state != "active" && state != "deactivating" && !camtrackProcessLeft()
        ? pass("apt-get remove camtrack: the unit stopped, no camtrack process")
        : fail("apt-get remove camtrack", std::string(removed ? "" : "apt-get failed, ") + "camtrack.service " +
                                              state + (camtrackProcessLeft() ? ", a camtrack process left" : ""));
    const bool installed =
        shell(std::string("apt-get install -y -q -o DPkg::Lock::Timeout=600 ") + kPackage + " >/tmp/apt-install.log 2>&1");
    const std::string enabled = unitProperty("UnitFileState");
    const std::string afterInstall = unitProperty("ActiveState");
    installed && enabled == "enabled" && afterInstall == "inactive"
        ? pass("apt-get install ./camtrack_*.deb again: the unit enabled as before, not started by installing")
        : fail("apt-get install again",
               std::string(installed ? "" : "apt-get failed: " + output("tail -n 2 /tmp/apt-install.log") + ", ") +
                   "camtrack.service " + enabled + ", " + afterInstall);
}

// A camera that arrives after boot: the unit must start camtrack by itself;
// then its pictures, its journal and a joystick quit. False when camtrack never came up.
bool lateCameraRun(GamePad& pad, double agentStarted) {
    while (monotonicSeconds() < agentStarted + kLateCamera) usleep(100000);
    figure("camtrack.service before the camera", unitState());
    if (!shell(kVividLoad)) {
        fail("late camera", "vivid does not load");
        return false;
    }
    const double loaded = monotonicSeconds();
    VividLoop camera;  // at once: the loop's timings can be set only before camtrack streams
    if (!camera.ok()) {
        fail("camera loop", camera.error());
        return false;
    }
    ExpectedScreen expected;
    const double shown = waitForPicture(expected.picture(), kStartTimeout);
    if (shown < 0) {
        fail("late camera", "no checkerboard; camtrack.service " + unitState() + ", screen " + framebufferMode() +
                                "; " + journalTail());
        return false;
    }
    activeConsole() == 1 ? pass("late camera: camtrack.service brings camtrack up on tty1 by itself")
                         : fail("late camera", "the picture is up, but the active console is " +
                                                   std::to_string(activeConsole()));
    figure("boot to first picture, s (guest uptime)", fixed(uptimeSeconds() - (monotonicSeconds() - shown)));
    figure("camera loaded to first picture, s", fixed(shown - loaded));
    figure("multi-user.target reached, s after boot", activeAfterBoot("multi-user.target"));
    checkStartedUnit();

    CaptureWatch watch(camera.captureNode());
    std::string why = showAndSettle(camera, watch, blackFrame())
                          ? compareScreen(expected.after(blackFrame())) + checkCheckerboardPixels()
                          : "camtrack took no frame";
    why.empty() ? pass("checkerboard before any region, exact") : fail("checkerboard before any region", why);
    if (checkSequence([] { return "camtrack.service " + unitState(); }, camera, watch, expected)) {
        checkJoysticksOnly();
        checkJoystickQuit(pad);
    }
    return true;
}

// The first boot: a camera that arrives late, then everything a user does with the unit; ends in a reboot.
// RESTART: whether `systemctl restart` is checked on this kind (vfb's, or any
// kind's on a board without vfb).
void installedFirstBoot(const std::string& kind, bool restart) {
    const double agentStarted = monotonicSeconds();
    if (!framebufferAtBoot(kind)) return;
    shell("modprobe uinput");
    GamePad pad;
    if (!pad.ok()) {
        fail("game pad", pad.error());
        return;
    }
    if (!lateCameraRun(pad, agentStarted)) return;
    checkCameraBackAfterQuit();
    PluggableCamera camera;  // the output on an empty scene: each start's checkerboard stays
    if (!camera.ok()) {
        fail("camera loop", camera.error());
        return;
    }
    checkStartStop(restart);
    checkCameraControlsDropIn();
    checkCameraBackAfterStopOrDisable(camera);
    checkStartAfterKill(camera);
    checkCrashRestart(camera);
    checkCrashLoop(camera);
    checkCameraReplugged(camera);
    checkCameraBackBeforeTheMark(camera);
    checkStalledCamera(camera);
    checkTuioUnit(camera);
    checkRemoveAndInstall();
    startUnit("start before the reboot");  // the shutdown then stops camtrack, as a board's does
}

// The second boot of the same disk: the package removed and installed again comes back by itself.
void installedSecondBoot(const std::string& kind) {
    if (!framebufferAtBoot(kind)) return;
    shell("modprobe uinput");
    GamePad pad;
    if (!shell(kVividLoad)) fail("second boot", "vivid does not load");
    VividLoop camera;
    ExpectedScreen expected;
    const double shown = waitForPicture(expected.picture(), kStartTimeout);
    if (shown < 0) {
        fail("second boot after apt-get remove and install", "no checkerboard; camtrack.service " + unitState() +
                                                                "; " + journalTail());
    } else {
        pass("second boot after apt-get remove and install: the tracker is back");
        figure("second boot to first picture, s (guest uptime)", fixed(uptimeSeconds() - (monotonicSeconds() - shown)));
    }
    const std::string rating = output(std::string("systemd-analyze security ") + kUnit +
                                      " 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: *//p'");
    figure("systemd-analyze security camtrack.service", rating);
    const double score = rating.empty() ? 10 : atof(rating.c_str());
    score <= 2.0 ? pass("systemd-analyze security camtrack.service: 2.0 or below")
                 : fail("systemd-analyze security camtrack.service", rating + ", over 2.0");
    for (const char* helper : {"camtrack-camera-back.service", "camtrack-awaits-camera@camtrack.service",
                               "camtrack-camera-reset.service", "camtrack-gave-up.service"}) {  // root's, short-lived
        figure(std::string("systemd-analyze security ") + helper,
               output(std::string("systemd-analyze security ") + helper +
                      " 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: *//p'"));
    }
    noteJournal("-1", "warning");  // the first boot, its shutdown included
    const std::string noise =
        output("journalctl -q -o cat --no-pager -b -1 -p warning | grep -E 'getty@|OnSuccess|OnFailure'");
    noise.empty() ? pass("the first boot's journal, its shutdown with camtrack running included, "
                         "holds no warning about the login prompt")
                  : fail("warnings about the login prompt in the first boot's journal", noise);
}

// A framebuffer fixed at a size fbset cannot change: the unit must fail, and say why.
void installedFixedMode() {
    if (!framebufferAtBoot("drm")) return;
    shell("modprobe uinput");
    GamePad pad;
    if (!shell(kVividLoad)) fail("fixed framebuffer", "vivid does not load");
    const bool failed = waitForUnit("failed", kStartTimeout);
    std::string journal = output(std::string("journalctl -b -q -o cat -u ") + kUnit);
    std::string lower = journal;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::replace(journal.begin(), journal.end(), '\n', '|');
    figure("the failed unit's journal on fbset",
           output(std::string("journalctl -b -q -o cat -u ") + kUnit + " | grep -i fbset | tail -n 1"));
    failed && lower.find("fbset") != std::string::npos
        ? pass("a framebuffer fbset cannot set (" + framebufferMode() + "): the unit fails, the journal names fbset")
        : fail("a framebuffer fbset cannot set", "camtrack.service " + unitState() + "; journal: " + journal);
    waitForConsoleBack() ? pass("a framebuffer fbset cannot set: the console comes back (getty on tty1, text mode)")
                         : fail("console after the failed start", consoleState());
}

// A board with no camera at all: the unit's start waits for the camera's
// device until systemd gives up on it, then camtrack says it has none, the
// unit ends cleanly and tty1 gets its login prompt back.
void installedNoCamera() {
    if (!framebufferAtBoot("vfb")) return;
    shell("modprobe uinput");
    GamePad pad;
    if (!pad.ok()) {
        fail("game pad", pad.error());
        return;
    }
    figure("dev-video0.device job running timeout", unitProperty("JobRunningTimeoutUSec", "dev-video0.device"));
    constexpr double kDeviceWait = 90;  // systemd's default device timeout (DefaultDeviceTimeoutSec=)
    const std::string query = std::string("journalctl -b -q -o short-monotonic --no-pager -u ") + kUnit +
                              " | sed -n 's/^\\[ *\\([0-9.]*\\)\\].*Could not initialize capturing\\.\\.\\.$/\\1/p'";
    std::string said;
    const double until = monotonicSeconds() + kDeviceWait + kStartTimeout;
    while ((said = output(query)).empty() && monotonicSeconds() < until) usleep(500000);
    if (said.empty()) {
        fail("no camera", "camtrack never said so; camtrack.service " + unitState() + "; " + journalTail());
        return;
    }
    figure("boot to \"Could not initialize capturing...\" in the journal, s", fixed(atof(said.c_str())));
    figure("camtrack started, s after boot",
           fixed(atof(unitProperty("ExecMainStartTimestampMonotonic").c_str()) / 1e6));
    waitForUnit("inactive failed", kExitTimeout);
    figure("multi-user.target reached, s after boot", activeAfterBoot("multi-user.target"));
    figure("systemd-analyze time", output("systemd-analyze time 2>&1 | tr '\\n' ' '"));
    std::string lines = output("journalctl -b -q -o cat _SYSTEMD_INVOCATION_ID=" + unitProperty("InvocationID"));
    const bool exact = lines + "\n" == std::string(kJoystickLine) + kNoCameraLine;
    std::replace(lines.begin(), lines.end(), '\n', '|');
    exact && unitProperty("ActiveState") == "inactive" && unitProperty("Result") == "success"
        ? pass("no camera: camtrack says so after the device wait, the unit ends inactive with result success")
        : fail("no camera", "camtrack.service " + unitState() + ", camtrack's journal " + quoted(lines));
    waitForConsoleBack() ? pass("no camera: the console comes back (getty on tty1, text mode)")
                         : fail("console without a camera", consoleState());
    noteJournal("0", "warning");
}

// The serial line sends slowly under emulation: the last line must be out before the power goes.
void drainConsole() {
    fflush(stdout);
    tcdrain(STDOUT_FILENO);
}

}  // namespace

int installedMain() {
    const std::string cmdline = output("cat /proc/cmdline");
    const size_t at = cmdline.find("camtrack_board.kind=");
    const std::string kind = at == std::string::npos ? "" : cmdline.substr(at + 20, cmdline.find(' ', at) - at - 20);
    int boot = 1;
    {
        std::ifstream state(kStateFile);
        int earlier = 0;
        state >> boot >> earlier;
        carryFailures(earlier);
    }
    printf("board: NOTE installed system, %s, boot %d, kernel %s\n", kind.c_str(), boot, output("uname -r").c_str());
    if (kind == "drm-800x600") {
        installedFixedMode();
    } else if (kind == "nocamera") {
        installedNoCamera();
    } else if (boot == 1) {
        installedFirstBoot(kind, kind == "vfb" || cmdline.find("camtrack_board.restart=yes") != std::string::npos);
        std::ofstream(kStateFile) << 2 << ' ' << failureCount() << '\n';
        shell("sync");
        printf("board: REBOOT\n");
        drainConsole();
        shell("systemctl reboot");
        return 0;
    } else {
        installedSecondBoot(kind);
    }
    printf("board: DONE %d failed\n", failureCount());
    drainConsole();
    shell("systemctl poweroff");
    return 0;
}

}  // namespace board
