// The virtual board's test agent: runs the unmodified camtrack against the kernel's camera, joystick and framebuffer drivers.
//
//   camtrack_board_agent CAMTRACK KIND     KIND: vfb or drm (what /dev/fb0 is)
//   camtrack_board_agent --installed       on the installed system, camtrack started by its unit
//
// Booted with camtrack_board.counted=1 (board-test.sh --counted, qemu's
// instruction-counted clock) it measures instead of checking every scenario.
//
// Runs in the guest that scripts/board-test.sh boots, after its init has
// loaded the drivers and set the console to 854x480. It writes one line per
// scenario ("board: PASS name", "board: FAIL name: why"), figures
// ("board: FIGURE name: value") and "board: DONE" at the end. Helpers the
// init provides: /board/vivid load|unload (the camera driver) and
// /board/fbmode W H (fbset for this framebuffer).
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "counted_performance.h"
#include "display.h"
#include "framebuffer.h"
#include "game_pad.h"
#include "installed_system.h"
#include "latency.h"
#include "screen_map.h"
#include "tool_checks.h"
#include "tracking_types.h"
#include "vivid_loop.h"


namespace board {
namespace {

// The main run: a joystick, the checkerboard, a sequence of frames, figures, buttons.
void trackingRun() {
    VividLoop camera;
    if (!camera.ok()) {
        fail("camera loop", camera.error());
        return;
    }
    GamePad pad;
    if (!pad.ok()) {
        fail("game pad", pad.error());
        return;
    }
    ExpectedScreen expected;
    auto camtrack = startCamtrack();
    double shown = 0;
    if (!awaitCheckerboard(*camtrack, "checkerboard", &shown)) return;
    {
        Framebuffer fb;
        figure("framebuffer while camtrack runs", fb.ok() ? fb.describe() : fb.error());
    }
    figure("boot to first picture, s (guest uptime)", fixed(uptimeSeconds() - (monotonicSeconds() - shown)));
    figure("camtrack start to first status line, s", fixed(camtrack->firstLineAfter()));
    figure("camtrack start to first picture, s", fixed(shown - camtrack->startedAt()));
    camtrack->out() == kJoystickLine
        ? pass("start-up lines with a joystick")
        : fail("start-up lines with a joystick", "printed " + quoted(camtrack->out()));

    CaptureWatch watch(camera.captureNode());
    std::string why;
    if (!showAndSettle(camera, watch, blackFrame())) {
        why = "camtrack took no frame";
    } else {
        why = compareScreen(expected.after(blackFrame())) + checkCheckerboardPixels();
    }
    why.empty() ? pass("checkerboard before any region, exact") : fail("checkerboard before any region", why);
    if (!checkSequence([&] { return describeEnd(*camtrack); }, camera, watch, expected)) return;
    measureSteadyLoop(*camtrack, watch);
    measureLatency(*camtrack, camera);
    checkButtons(*camtrack, camera, watch, expected, pad);
}

// No joystick; the camera is unplugged mid-stream.
void disconnectRun() {
    {
        VividLoop camera;
        if (!camera.ok()) {
            fail("camera disconnect", camera.error());
            return;
        }
        auto camtrack = startCamtrack();
        if (!awaitCheckerboard(*camtrack, "camera disconnect")) return;
        const std::string lines = camtrack->out();
        lines == kNoJoystickLines ? pass("start-up lines without a joystick")
                                  : fail("start-up lines without a joystick", "printed " + quoted(lines));
        {
            CaptureWatch watch(camera.captureNode());
            showAndSettle(camera, watch, ellipseShot({160, 120}, 45).frame);
        }
        if (!camera.disconnect()) {
            fail("camera disconnect", "vivid's Disconnect control could not be pressed");
            return;
        }
        const double pressed = monotonicSeconds();
        camtrack->waitExit(kExitTimeout);
        if (!camtrack->running() && camtrack->status() == 0 && camtrack->out() == kNoJoystickLines) {
            pass("camera disconnected mid-stream: camtrack ends in order, status 0");
            figure("camera disconnect to exit, s", fixed(monotonicSeconds() - pressed));
        } else {
            fail("camera disconnected mid-stream", describeEnd(*camtrack) + ", printed " + quoted(camtrack->out()) + errTail());
        }
    }
    if (!shell("/board/vivid unload && /board/vivid load")) fail("camera disconnect", "vivid could not be reloaded");
}

void startUpLinesRun(const std::string& name, const std::string& expectedLines) {
    auto camtrack = startCamtrack();
    const bool ended = camtrack->waitExit(kStartTimeout);
    if (ended && camtrack->status() == 0 && camtrack->out() == expectedLines) {
        pass(name);
    } else {
        fail(name, describeEnd(*camtrack) + ", printed " + quoted(camtrack->out()) + errTail());
    }
}

// A board without a mouse: SDL's console driver refuses to start when it can
// open no mouse device, unless told there is none, which camtrack does.
void noMouseRun() {
    const char* kHidden = "/dev/input/.hidden-mice";
    shell(std::string("mkdir -p ") + kHidden + " && mv /dev/input/mice /dev/input/mouse* " + kHidden +
          " 2>/dev/null; true");
    {
        VividLoop camera;
        if (!camera.ok()) {
            fail("no mouse device", camera.error());
        } else {
            auto camtrack = startCamtrack();
            if (awaitCheckerboard(*camtrack, "no mouse device")) {
                pass("no mouse device: camtrack still comes up");
            }
            camtrack->sendSignal(SIGTERM);
            camtrack->waitExit(kExitTimeout);
        }
    }
    shell(std::string("mv ") + kHidden + "/* /dev/input/ 2>/dev/null; rmdir " + kHidden);
}

// As a service manager starts a program: root, leading a session of its own,
// no terminal. SDL's console code then takes a free console as its
// terminal and gives it up again, and giving up a session's terminal hangs
// the session up: a figure, as camtrack's own code never sees it.
void ownSessionRun() {
    auto camtrack = startCamtrack(true);
    camtrack->waitExit(kStartTimeout);
    figure("start as root leading its own session, no terminal",
           describeEnd(*camtrack) + ", printed " + quoted(camtrack->out()));
}

// SIGTERM while tracking ends camtrack in order, then SIGKILL mid-loop, and
// whether the next start still comes up.
void signalRun() {
    VividLoop camera;
    if (!camera.ok()) {
        fail("signals", camera.error());
        return;
    }
    {
        auto camtrack = startCamtrack();
        if (!awaitCheckerboard(*camtrack, "SIGTERM while tracking")) return;
        {
            CaptureWatch watch(camera.captureNode());
            showAndSettle(camera, watch, ellipseShot({160, 120}, 45).frame);
        }
        constexpr double kTermWait = 5;
        const double sent = monotonicSeconds();
        camtrack->sendSignal(SIGTERM);
        if (camtrack->waitExit(kTermWait)) {
            figure("SIGTERM while tracking", "ended after " + fixed(monotonicSeconds() - sent) + " s, " + describeEnd(*camtrack));
            if (camtrack->status() == 0) {
                pass("SIGTERM while tracking ends in order with status 0");
            } else {
                fail("SIGTERM while tracking", describeEnd(*camtrack));
            }
            camera.show(blackFrame());
            camtrack = startCamtrack();
            if (!awaitCheckerboard(*camtrack, "SIGKILL mid-loop")) return;
            CaptureWatch watch(camera.captureNode());
            showAndSettle(camera, watch, ellipseShot({160, 120}, 45).frame);
        } else {
            fail("SIGTERM while tracking", "ignored (still running after " + fixed(kTermWait, 0) + " s)");
        }
        camtrack->sendSignal(SIGKILL);
        camtrack->waitExit(kExitTimeout);
    }
    // An empty scene from here on, so that each start's checkerboard stays on the screen.
    camera.show(blackFrame());
    // Without help: the console is left in graphics mode with switching locked.
    bool cameUp = false;
    {
        auto camtrack = startCamtrack();
        constexpr double kUnaidedWait = 60;
        constexpr double kConsoleWait = 5;  // in the console-switch wait this long: it stays there
        ExpectedScreen expected;
        const double until = monotonicSeconds() + kUnaidedWait;
        double waitingSince = 0;
        while (!cameUp && camtrack->running() && monotonicSeconds() < until) {
            cameUp = compareScreen(expected.picture()).empty();
            if (camtrack->kernelWait().find("vt_event_wait") == std::string::npos) {
                waitingSince = 0;
            } else if (waitingSince == 0) {
                waitingSince = monotonicSeconds();
            } else if (monotonicSeconds() - waitingSince > kConsoleWait) {
                break;
            }
            usleep(200000);
        }
        figure("start after SIGKILL, console untouched",
               cameUp ? "comes up"
                      : "no picture, printed " + quoted(camtrack->out()) + ", waiting in " +
                            camtrack->kernelWait());
        camtrack->sendSignal(SIGKILL);
        camtrack->waitExit(kExitTimeout);
    }
    if (!resetConsole()) {
        fail("console reset after SIGKILL", "text mode or VT_UNLOCKSWITCH refused");
        return;
    }
    auto camtrack = startCamtrack();
    if (awaitCheckerboard(*camtrack, "start after SIGKILL and console reset")) {
        pass(cameUp ? "start after SIGKILL comes up" : "start after SIGKILL comes up once the console is reset");
    }
    camera.disconnect();  // an orderly end, which gives the console back
    camtrack->waitExit(kExitTimeout);
    if (camtrack->status() != 0) fail("end after SIGKILL recovery", describeEnd(*camtrack));
    shell("/board/vivid unload && /board/vivid load");
}

// The agent's own mapping against camtrack's at the frame's centre and
// corners, so that its expected pictures follow a recalibrated matrix too.
bool independentMappingAgrees() {
    for (const CameraPoint p : {CameraPoint{160, 120}, CameraPoint{0, 0}, CameraPoint{319, 0},
                                CameraPoint{0, 239}, CameraPoint{319, 239}}) {
        const ScreenPoint expected = cameraToScreen(p);
        if (displayOf(p.x, p.y) != cv::Point(expected.x, expected.y)) {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace board

using namespace board;

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::string(argv[1]) == "--installed") return installedMain();
    if (argc != 3) {
        fprintf(stderr, "usage: camtrack_board_agent CAMTRACK vfb|drm | --installed\n");
        return 2;
    }
    setCamtrackBinary(argv[1]);
    const std::string kind = argv[2];
    if (countedBoot()) return countedMain(kind);
    if (!independentMappingAgrees()) {
        fail("agent", "the independent mapping is wrong");
    }
    {
        Framebuffer fb;
        figure("framebuffer (" + kind + ")", fb.ok() ? fb.describe() : fb.error());
    }

    trackingRun();
    recordReplayRun();
    viewRun();
    disconnectRun();
    noMouseRun();
    shell("/board/vivid unload");
    startUpLinesRun("start-up lines without a camera", std::string(kNoJoystickLines) + kNoCameraLine);
    ownSessionRun();
    shell("/board/vivid load");
    if (shell("/board/fbmode 640 480")) {
        Framebuffer fb;
        figure("framebuffer after fbset 640x480", fb.ok() ? fb.describe() : fb.error());
        startUpLinesRun("start-up lines at a 640x480 console", std::string(kNoJoystickLines) + kFbsetHintLine);
        if (!shell("/board/fbmode 854 480")) fail("fbset back to 854x480", "refused");
    } else {
        fail("start-up lines at a 640x480 console", "fbset could not set 640x480 on this framebuffer");
    }
    signalRun();
    printf("board: DONE %d failed\n", failureCount());
    return failureCount() == 0 ? 0 : 1;
}
