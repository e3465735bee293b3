// The installed board left alone: camtrack back by itself after a crash and after its camera's return, and only then.
#include "installed_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "board_checks.h"
#include "camtrack_process.h"
#include "installed_unit.h"

namespace board {
namespace {

const char* const kVividLoad = "modprobe vivid";
const char* const kUdevRule = "70-camtrack.rules";  // the package's, in /usr/lib/udev/rules.d
const char* const kCameraMark = "camtrack-awaits-camera@camtrack.service";
const char* const kCameraReset = "camtrack-camera-reset.service";
const char* const kCameraNode = "/dev/video0";
// Longer than the unit takes to start camtrack on a camera's return under emulation.
constexpr double kNothingStartsWatch = 10;

// The start limit counts every start, the scenarios' own too: each scenario
// that starts camtrack begins with a fresh count, as a board does after boot.
void freshStartLimit() { shell(std::string("systemctl reset-failed ") + kUnit); }

// The picture of `shot` from a running camtrack, started first if it is not
// running; false (and a failure) when it does not come.
bool trackScene(PluggableCamera& camera, const Shot& shot, const std::string& scenario) {
    if (unitProperty("ActiveState") != "active") {
        camera.loop().show(blackFrame());  // so that the start's checkerboard stays to be seen
        if (!startUnit(scenario + ": start")) return false;
    }
    camera.loop().show(shot.frame);
    ExpectedScreen expected;
    if (waitForPicture(expected.after(shot.frame), kStartTimeout) < 0) {
        fail(scenario, "camtrack does not track " + shot.what + "; camtrack.service " + unitState());
        return false;
    }
    return true;
}

// Shows `shot` and waits for the picture a fresh camtrack gives it; when it came, or -1.
double awaitTracked(PluggableCamera& camera, const Shot& shot) {
    camera.loop().show(shot.frame);
    ExpectedScreen expected;
    return waitForPicture(expected.after(shot.frame), kStartTimeout);
}

// Types on tty1 as its keyboard would (TIOCSTI, root's right on any terminal).
bool typeOnConsole(const std::string& text) {
    const int tty = open("/dev/tty1", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    bool typed = true;
    for (const char c : text) typed = typed && ioctl(tty, TIOCSTI, &c) == 0;
    close(tty);
    return typed;
}

// A login on tty1: root's shell there (tty_nr 1025: major 4, minor 1). A
// process's name is anyone's to set, ")" and newlines included: the name is
// what lies between the first "(" and the last ")" of the whole stat file,
// the fields what follows.
bool loggedInOnTty1() {
    DIR* proc = opendir("/proc");
    bool found = false;
    for (dirent* entry; !found && proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file("/proc/" + pid + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state, parent, group, session, tty;
        found = stat.substr(open + 1, close - open - 1) == "bash" &&
                static_cast<bool>(fields >> state >> parent >> group >> session >> tty) && tty == "1025";
    }
    if (proc != nullptr) closedir(proc);
    return found;
}

bool waitForLogin(bool in, double timeout = kExitTimeout) {
    const double until = monotonicSeconds() + timeout;
    while (loggedInOnTty1() != in) {
        if (monotonicSeconds() > until) return false;
        usleep(200000);
    }
    return true;
}

// root's login on tty1, typed as a person would. agetty flushes what was
// typed before it set the terminal up, which on a loaded board may come a
// second after its unit is active: a name that brings no shell is typed again.
bool logInOnTty1() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!typeOnConsole("root\n")) return false;
        if (waitForLogin(true, 10)) return true;
    }
    return false;
}

// Unplugged and plugged back while camtrack is not running: nothing may start within the watch.
bool replugStartsNothing(PluggableCamera& camera, const std::string& scenario) {
    if (!camera.remove() || camera.plugBack() < 0) {
        fail(scenario, "vivid could not be unplugged and plugged back");
        return false;
    }
    const bool started = waitForUnit("activating active", kNothingStartsWatch);
    started ? fail(scenario, "camtrack.service started: " + unitState())
            : pass(scenario + ": camtrack.service stays " + unitProperty("ActiveState"));
    return !started;
}

// Tracking, then the camera pulled: camtrack ends by itself and its unit
// awaits the camera (its mark, a unit of its own, active); false when not.
bool endWithoutCamera(PluggableCamera& camera, const std::string& scenario) {
    if (!trackScene(camera, ellipseShot({150, 110}, 10), scenario)) return false;
    camera.disconnect();
    const bool ended = waitForUnit("inactive failed", kExitTimeout) && waitForConsoleBack();
    const double until = monotonicSeconds() + kExitTimeout;
    while (ended && unitProperty("ActiveState", kCameraMark) != "active" && monotonicSeconds() < until) {
        usleep(100000);
    }
    if (!ended || unitProperty("ActiveState", kCameraMark) != "active") {
        fail(scenario, "camtrack does not end awaiting its camera; camtrack.service " + unitState() + ", its mark " +
                           unitProperty("ActiveState", kCameraMark) + "; " + consoleState() + "; " +
                           systemJournalTail(40));
        return false;
    }
    return true;
}

// One unplug and return while tracking; AT_ONCE: the camera back as soon as
// camtrack lets go of it, while its unit still ends.
void replugRound(PluggableCamera& camera, const std::string& scenario, bool atOnce) {
    if (!trackScene(camera, ellipseShot({110, 90}, 20), scenario)) return;
    const double unplugged = monotonicSeconds();
    if (!camera.disconnect()) {
        fail(scenario, "vivid's Disconnect control cannot be pressed");
        return;
    }
    if (!atOnce) {
        waitForUnit("inactive failed", kExitTimeout);
        const std::string code = unitProperty("ExecMainCode");  // 1: the process exited (CLD_EXITED)
        figure(scenario + ": Disconnect to camtrack's end, s",
               fixed(atof(unitProperty("InactiveEnterTimestampMonotonic").c_str()) / 1e6 - unplugged));
        code == "1" && unitProperty("Result") == "success" && waitForConsoleBack()
            ? pass(scenario + ": camtrack ends by itself, the login prompt comes back meanwhile")
            : fail(scenario, "camtrack.service " + unitState() + ", code " + code + "; " + consoleState() + "; " +
                                 systemJournalTail(60));
    }
    if (!camera.remove()) {
        fail(scenario, "vivid is still held a minute after the Disconnect; camtrack.service " + unitState());
        return;
    }
    const std::string stateAtReturn = unitProperty("ActiveState") + " (" + unitProperty("SubState") + ")";
    const double back = camera.plugBack();
    if (back < 0) {
        fail(scenario, "vivid does not come back: " + camera.error());
        return;
    }
    const double shown = awaitTracked(camera, ellipseShot({210, 150}, 60));
    figure(scenario + ": camtrack.service when the camera came back", stateAtReturn);
    if (shown < 0) {
        fail(scenario, "camtrack is not back; camtrack.service " + unitState() + "; " + journalTail());
        return;
    }
    // The camera appeared when systemd saw its device (udev done), as a unit's start can see it.
    const double appeared = atof(unitProperty("ActiveEnterTimestampMonotonic", "dev-video0.device").c_str()) / 1e6;
    figure(scenario + ": the camera's appearance (dev-video0.device) to the tracked picture, s",
           fixed(shown - appeared));
    figure(scenario + ": udev's rules applied to the device's appearance, s", fixed(appeared - back));
    pass(scenario + ": camtrack is back and tracking with no command");
}

// The camera back while a person is logged in on tty1, where the login
// prompt was while camtrack awaited its camera: the session keeps tty1; the
// camera's next return, after the logout, brings camtrack back.
void replugOverALogin(PluggableCamera& camera) {
    const std::string scenario = "camera back over a login on tty1";
    if (!trackScene(camera, ellipseShot({110, 90}, 20), scenario)) return;
    camera.disconnect();
    if (!waitForUnit("inactive failed", kExitTimeout) || !waitForConsoleBack() || !camera.remove()) {
        fail(scenario, "camtrack does not end without its camera; camtrack.service " + unitState());
        return;
    }
    if (!logInOnTty1()) {
        fail(scenario, "root's login on tty1 brings no shell there; " + consoleState() + "; " + systemJournalTail(50));
        return;
    }
    if (camera.plugBack() < 0) {
        fail(scenario, "vivid does not come back: " + camera.error());
        return;
    }
    const bool started = waitForUnit("activating active", kNothingStartsWatch);
    const std::string said = output("journalctl -b -q -o cat -u camtrack-camera-back.service | grep -F 'logged in on tty1' | tail -n 1");
    !started && loggedInOnTty1() && activeConsole() == 1
        ? pass(scenario + ": camtrack is not started over the session, which keeps tty1")
        : fail(scenario, "camtrack.service " + unitState() + ", root's shell " + (loggedInOnTty1() ? "there" : "gone") + "; " + consoleState());
    figure(scenario + ": camtrack-camera-back says", quoted(said));
    typeOnConsole("exit\n");
    if (!waitForLogin(false)) fail(scenario + ": the logout", "root's shell stays");
    waitForConsoleBack();
    if (!camera.remove()) return;
    const double back = camera.plugBack();
    const double shown = back < 0 ? -1 : awaitTracked(camera, ellipseShot({210, 150}, 60));
    shown >= 0 ? pass(scenario + ": after the logout, the camera's next return brings camtrack back")
               : fail(scenario + ": after the logout", "camtrack is not back; camtrack.service " + unitState());
}

}  // namespace

PluggableCamera::PluggableCamera() : loop_(std::make_unique<VividLoop>()) {}

bool PluggableCamera::disconnect() { return loop_ != nullptr && loop_->disconnect(); }

bool PluggableCamera::remove() {
    loop_.reset();  // the loop's own hold on the module
    const double until = monotonicSeconds() + kExitTimeout;
    while (!shell("modprobe -r vivid 2>/dev/null")) {
        if (monotonicSeconds() > until) return false;
        usleep(20000);
    }
    return true;
}

double PluggableCamera::plugBack(bool announced) {
    // The package's rule is held back while the module comes and its loop is
    // set up (the loop's timings can be set only before camtrack streams):
    // without the rule systemd does not know video0. Then udev's rules are
    // applied to the new devices as at a hot-plug. (udevadm's
    // --stop-exec-queue holds nothing on Debian 13.)
    if (!holdRule()) return -1;
    if (shell(kVividLoad + std::string(" && udevadm settle"))) loop_ = std::make_unique<VividLoop>();
    return (!announced || releaseRule()) && ok() ? monotonicSeconds() : -1;
}

bool PluggableCamera::holdRule() {
    return shell(std::string("ln -sf /dev/null /etc/udev/rules.d/") + kUdevRule + " && udevadm control --reload");
}

bool PluggableCamera::releaseRule() {
    return shell(std::string("rm -f /etc/udev/rules.d/") + kUdevRule +
                 " && udevadm control --reload && udevadm trigger --action=add --subsystem-match=video4linux");
}

bool PluggableCamera::stall() {
    stalledAt_ = unitProperty("ExecMainStartTimestampMonotonic", kCameraReset);
    return loop_ != nullptr && loop_->dropBuffers(100);
}

double PluggableCamera::awaitReset(double timeout, bool stalled) {
    // A reset is a new run of its unit (the device node's inode may come
    // back the same), done, with video0 there again.
    const double until = monotonicSeconds() + timeout;
    while (unitProperty("ExecMainStartTimestampMonotonic", kCameraReset) == stalledAt_ ||
           unitProperty("ActiveState", kCameraReset) != "active" || access(kCameraNode, F_OK) != 0) {
        if (monotonicSeconds() > until) return -1;
        usleep(50000);
    }
    const double appeared = monotonicSeconds();
    loop_.reset();  // the old device's
    shell("udevadm settle");
    loop_ = std::make_unique<VividLoop>();
    if (stalled) stall();
    return releaseRule() && ok() ? appeared : -1;
}

void checkCameraBackAfterQuit() {
    if (unitProperty("ActiveState") != "inactive") return;  // the quit failed, and said so
    unitProperty("ExecMainStartTimestampMonotonic", kCameraReset) == "0"
        ? pass("a joystick quit resets no camera")
        : fail("a joystick quit", "the camera was reset: " + unitProperty("Result", kCameraReset));
    PluggableCamera camera;
    if (!replugStartsNothing(camera, "camera back after a joystick quit, nobody logged in")) return;
    if (!logInOnTty1()) {
        fail("a login on tty1", "root's login on tty1 brings no shell there; " + consoleState());
        return;
    }
    if (replugStartsNothing(camera, "camera back after a joystick quit, root logged in on tty1")) {
        loggedInOnTty1() && activeConsole() == 1
            ? pass("camera back after a joystick quit: the login on tty1 keeps its console")
            : fail("the login on tty1 after the camera's return", "no shell on tty1; " + consoleState());
    }
    typeOnConsole("exit\n");
    if (!waitForLogin(false)) fail("logout on tty1", "root's shell stays");
    waitForConsoleBack();
}

void checkCameraBackAfterStopOrDisable(PluggableCamera& camera) {
    freshStartLimit();
    if (!trackScene(camera, ellipseShot({150, 110}, 10), "camera back after systemctl stop")) return;
    shell(std::string("systemctl stop ") + kUnit);
    if (!replugStartsNothing(camera, "camera back after systemctl stop")) return;
    // Disabled while running, then the camera pulled: camtrack ends awaiting
    // its camera, but a disabled unit's camera starts nothing.
    if (!trackScene(camera, ellipseShot({150, 110}, 10), "camera back with the unit disabled")) return;
    shell(std::string("systemctl disable --quiet ") + kUnit);
    camera.disconnect();
    waitForUnit("inactive failed", kExitTimeout);
    replugStartsNothing(camera, "camera back with the unit disabled");
    shell(std::string("systemctl enable --quiet ") + kUnit);
    // Ended without its camera first, so already inactive when stopped, or
    // disabled and enabled again: the camera's return starts nothing either.
    const std::string unit = kUnit;
    const std::pair<std::string, std::string> commands[] = {
        {"systemctl stop", "systemctl stop " + unit},
        {"systemctl disable and enable", "systemctl disable --quiet " + unit + " && systemctl enable --quiet " + unit},
    };
    for (const auto& [what, command] : commands) {
        const std::string scenario = "camera back after " + what + " while camtrack awaited its camera";
        if (!endWithoutCamera(camera, scenario)) return;
        shell(command);
        figure(scenario + ": camtrack's mark after the command", unitProperty("ActiveState", kCameraMark));
        if (!replugStartsNothing(camera, scenario)) return;
    }
}

// The camera back before camtrack's mark was made, its hot-plug gone by
// while no unit awaited it (the rule held back): the mark's own start finds
// the camera and starts camtrack.
void checkCameraBackBeforeTheMark(PluggableCamera& camera) {
    const std::string scenario = "camera back before camtrack's mark was made";
    freshStartLimit();
    if (!endWithoutCamera(camera, scenario)) return;
    shell(std::string("systemctl stop ") + kCameraMark);
    if (!camera.remove() || camera.plugBack(false) < 0) {
        fail(scenario, "vivid could not be unplugged and plugged back: " + camera.error());
        camera.releaseRule();
        return;
    }
    shell(std::string("systemctl start ") + kCameraMark);
    const double shown = awaitTracked(camera, ellipseShot({210, 150}, 60));
    shown >= 0 ? pass(scenario + ": the mark's own start brings camtrack back and tracking")
               : fail(scenario, "camtrack is not back; camtrack.service " + unitState() + ", its mark " +
                                    unitProperty("ActiveState", kCameraMark) + "; " + systemJournalTail(30));
    camera.releaseRule();
}

// Tracking, then the camera stalled; false when camtrack does not end, or,
// when PROMPT, no login prompt comes.
bool stallEnds(PluggableCamera& camera, const std::string& scenario, bool prompt) {
    if (!trackScene(camera, ellipseShot({140, 100}, 25), scenario)) return false;
    camera.stall();
    if (!waitForUnit("inactive failed", kExitTimeout) || (prompt && !waitForConsoleBack())) {
        fail(scenario, "camtrack does not end; camtrack.service " + unitState() + "; " + consoleState());
        return false;
    }
    return true;
}

void checkStalledCamera(PluggableCamera& camera) {
    if (!camera.ok()) {
        fail("a stalled camera", "no camera to stall: " + camera.error());
        return;
    }
    freshStartLimit();
    shell(std::string("systemctl reset-failed ") + kCameraReset);
    const std::string disabled = "a stalled camera with the unit disabled";
    shell(std::string("systemctl disable --quiet ") + kUnit);
    const std::string resetBefore = unitProperty("ExecMainStartTimestampMonotonic", kCameraReset);
    const bool ended = stallEnds(camera, disabled, true);
    shell(std::string("systemctl enable --quiet ") + kUnit);
    if (!ended) return;
    sleep(2);  // a reset would have come by now
    unitProperty("ExecMainStartTimestampMonotonic", kCameraReset) == resetBefore
        ? pass(disabled + ": camtrack ends, the camera is not reset, the login prompt stays")
        : fail(disabled, "the camera was reset");
    camera.loop().dropBuffers(0);

    // The new camera's loop is set up before systemd sees it (the rule held).
    const std::string scenario = "a stalled camera";
    if (!camera.holdRule()) return;
    const double stalled = monotonicSeconds();
    if (!stallEnds(camera, scenario, false)) return;
    if (camera.awaitReset(kExitTimeout, false) < 0) {
        fail(scenario, "the camera is not reset; " + unitProperty("Result", kCameraReset) + "; " + systemJournalTail(40));
        camera.releaseRule();
        return;
    }
    const double shown = awaitTracked(camera, ellipseShot({200, 140}, 50));
    if (shown < 0) {
        fail(scenario, "camtrack is not back after the reset; camtrack.service " + unitState() + "; " +
                           systemJournalTail(40));
        return;
    }
    figure(scenario + ": the stall to the tracked picture after the reset, s", fixed(shown - stalled));
    pass(scenario + ": camtrack ends, the unit resets the camera, camtrack is back and tracking with no command");

    // Stalled again at every start: the reset's start limit holds (camtrack's
    // own, 5 starts in 2 minutes, counted afresh).
    freshStartLimit();
    const std::string again = "a camera that stalls at every start";
    const double first = monotonicSeconds();
    int resets = 1;
    camera.holdRule();
    camera.stall();
    while (resets < 4 && camera.awaitReset(kExitTimeout, true) >= 0) {
        ++resets;
        camera.holdRule();
    }
    camera.releaseRule();
    const bool failed = waitForUnit("inactive failed", kExitTimeout) && waitForConsoleBack();
    const std::string line = output(std::string("journalctl -b -q -o cat -u ") + kUnit +
                                    " | grep -F 'it is no longer reset' | tail -n 1");
    figure(again + ": resets", std::to_string(resets));
    // camtrack's last end, after which the refused reset left the prompt.
    const double lastEnd = atof(unitProperty("InactiveEnterTimestampMonotonic").c_str()) / 1e6;
    figure(again + ": the first stall to camtrack's last end, s", fixed(lastEnd - first));
    figure(again + ": the journal's line", quoted(line));
    failed && resets == 3 && unitProperty("Result", kCameraReset) == "start-limit-hit" && !line.empty()
        ? pass(again + ": 3 resets, then the login prompt stays and camtrack's journal says why and what to run")
        : fail(again, std::to_string(resets) + " resets, the reset " + unitProperty("Result", kCameraReset) +
                          ", camtrack.service " + unitState() + ", " + consoleState() + ", line " + quoted(line) +
                          "; " + systemJournalTail(80));
    camera.loop().dropBuffers(0);
    shell(std::string("systemctl reset-failed ") + kCameraReset);
}

void checkStartAfterKill(PluggableCamera& camera) {
    freshStartLimit();
    if (!trackScene(camera, ellipseShot({130, 100}, 0), "SIGKILL, then systemctl start")) return;
    const std::string pid = unitProperty("MainPID");
    shell(std::string("systemctl kill -s KILL ") + kUnit);
    const bool started = shell(std::string("systemctl start ") + kUnit);
    const std::string state = unitState();
    const double shown = awaitTracked(camera, ellipseShot({190, 130}, 75));
    const std::string newPid = unitProperty("MainPID");
    figure("camtrack.service right after SIGKILL and systemctl start", state);
    started && shown >= 0 && newPid != pid && newPid != "0"
        ? pass("after SIGKILL, systemctl start camtrack works and a new camtrack tracks, without a reboot")
        : fail("systemctl start after SIGKILL", std::string(started ? "" : "refused, ") + "camtrack pid " + pid +
                                                    " then " + newPid + ", " + unitState() + "; " + journalTail());
}

void checkCrashRestart(PluggableCamera& camera) {
    freshStartLimit();
    if (!trackScene(camera, ellipseShot({120, 100}, 30), "SIGSEGV while tracking")) return;
    const std::string pid = unitProperty("MainPID");
    const double died = monotonicSeconds();
    shell("kill -SEGV " + pid);
    const double shown = awaitTracked(camera, ellipseShot({200, 140}, 60));
    const std::string newPid = unitProperty("MainPID");
    if (shown < 0 || newPid == pid || newPid == "0") {
        fail("SIGSEGV while tracking", "camtrack is not back; camtrack.service " + unitState() + "; " + journalTail());
        return;
    }
    figure("SIGSEGV: the death to the tracked picture, s", fixed(shown - died));
    figure("SIGSEGV: restarts by the unit", unitProperty("NRestarts"));
    unitProperty("ActiveState", "getty@tty1.service") == "inactive" && activeConsole() == 1
        ? pass("SIGSEGV while tracking: camtrack is back and tracking with no command, no login prompt between")
        : fail("SIGSEGV while tracking", "camtrack is back, but " + consoleState());
}

void checkCrashLoop(PluggableCamera& camera) {
    // Counted from a start, as at boot: the starts the limit allows are the crashes seen.
    shell(std::string("systemctl stop ") + kUnit);
    freshStartLimit();
    if (!trackScene(camera, ellipseShot({160, 120}, 45), "crash loop")) return;
    const double first = monotonicSeconds();
    int kills = 0;
    std::string last;
    for (int i = 0; i < 20; ++i) {
        const double until = monotonicSeconds() + kStartTimeout;
        std::string pid;
        while (((pid = unitProperty("MainPID")) == "0" || pid == last) && unitProperty("ActiveState") != "failed" &&
               monotonicSeconds() < until) {
            usleep(50000);
        }
        if (pid == "0" || pid == last) break;  // failed for good, or never back
        shell("kill -SEGV " + pid);
        last = pid;
        ++kills;
    }
    // The refused restart leaves the crash that asked for it as the unit's result.
    const bool failed = waitForUnit("failed", kExitTimeout) && unitProperty("Result") != "success" &&
                        !output("journalctl -b -q -o cat -u camtrack.service | grep -F 'Start request repeated too quickly'")
                             .empty();
    const bool console = waitForConsoleBack();
    const double settled = monotonicSeconds();
    const std::string line =
        output(std::string("journalctl -b -q -o cat -u ") + kUnit + " | grep -F 'no longer started' | tail -n 1");
    figure("crash loop: camtrack started and killed, times", std::to_string(kills));
    figure("crash loop: the first kill to the login prompt, s", fixed(settled - first));
    figure("crash loop: the journal's line", quoted(line));
    failed && console && kills == 5 && !line.empty()
        ? pass("crash loop: the unit gives up after 5 starts (its start limit), stays failed, the login prompt "
               "is back on tty1, the journal says why and what to run")
        : fail("crash loop", std::to_string(kills) + " starts, camtrack.service " + unitState() + ", " +
                                 consoleState() + ", journal line " + quoted(line));
    // What the line tells a person to run.
    shell(std::string("systemctl reset-failed ") + kUnit);
    camera.loop().show(blackFrame());  // so that the start's checkerboard stays to be seen
    if (startUnit("systemctl start after the crash loop")) {
        pass("after the crash loop, systemctl reset-failed and start bring camtrack back");
    }
}

void checkCameraReplugged(PluggableCamera& camera) {
    freshStartLimit();
    replugRound(camera, "camera unplugged and plugged back", false);
    replugRound(camera, "camera unplugged and plugged back again", false);
    replugRound(camera, "camera back while camtrack ends", true);
    replugOverALogin(camera);
    if (!camera.ok() && camera.plugBack() < 0) return;  // a round that failed with the camera out
    camera.loop().show(blackFrame());  // the empty scene the later starts expect
}

}  // namespace board
