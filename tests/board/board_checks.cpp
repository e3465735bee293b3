// The board agent's checks of a running camtrack: a scene shown until taken, the checkerboard, the scene sequence, the buttons.
#include "board_checks.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "framebuffer.h"
#include "guest_system.h"

namespace board {
namespace {

// A frame stamped this long after the output switched certainly shows the new scene.
constexpr double kSceneMargin = 2 * kCameraPeriod;

// The sequence: a tilted ellipse across the frame, the area gate from both
// sides, two regions, a bright frame, an empty frame, a half tilt.
std::vector<Shot> sequenceShots() {
    std::vector<Shot> shots;
    for (int i = 0; i < 5; ++i) shots.push_back(ellipseShot({90 + 35 * i, 80 + 20 * i}, 30.0 * i));
    shots.push_back(rectangleShot("41x41 square, area 1600: under the gate", {140, 100, 41, 41}, false));
    shots.push_back(rectangleShot("41x42 rectangle, area 1640: over the gate", {140, 100, 41, 42}, true));
    Shot two = ellipseShot({200, 150}, 90);
    two.what = "two regions, the larger wins";
    cv::circle(two.frame, {70, 60}, 26, cv::Scalar::all(255), cv::FILLED);  // area about 2000
    shots.push_back(two);
    shots.push_back(rectangleShot("bright frame", {0, 0, kCameraWidth, kCameraHeight}, true));
    Shot empty;
    empty.what = "empty frame: the picture stays";
    empty.frame = blackFrame();
    empty.changes = false;
    shots.push_back(empty);
    shots.push_back(ellipseShot({160, 120}, 45));
    return shots;
}

}  // namespace

// Shows a frame and waits until camtrack has presented a frame of it.
bool showAndSettle(VividLoop& camera, CaptureWatch& watch, const cv::Mat& frame) {
    camera.show(frame);
    const double deadline = monotonicSeconds() + kSettleTimeout;
    double since = 0;
    while ((since = camera.shownSince()) == 0 && monotonicSeconds() < deadline) usleep(1000);
    return since != 0 && watch.waitPresentedAfter(since + kSceneMargin, deadline - monotonicSeconds());
}

bool awaitCheckerboard(CamtrackProcess& camtrack, const std::string& scenario, double* at) {
    ExpectedScreen expected;
    const double shown = waitForScreen(expected.picture(), camtrack, kStartTimeout);
    if (shown < 0) {
        Framebuffer fb;
        std::string screen = fb.ok() ? fb.describe() : fb.error();
        if (fb.ok()) {
            const cv::Vec3b a = fb.pixel(0, 0), b = fb.pixel(64, 0);
            screen += ", (0,0) " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) +
                      ", (64,0) " + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]);
        }
        fail(scenario, "no checkerboard; camtrack " + describeEnd(camtrack) + " (waiting in " +
                           camtrack.kernelWait() + "), printed " + quoted(camtrack.out()) + errTail() +
                           "; screen " + screen + "; active console " + std::to_string(activeConsole()));
        return false;
    }
    if (at != nullptr) *at = shown;
    return true;
}

// Every settled picture of the sequence on /dev/fb0 and, where qemu shows a
// display, on the display too. False when camtrack stopped taking frames.
bool checkSequence(const std::function<std::string()>& howEnded, VividLoop& camera, CaptureWatch& watch,
                   ExpectedScreen& expected) {
    const bool monitor = monitorVisible();
    std::string monitorProblems;
    int monitorChecked = 0;
    if (monitor) {
        const std::string problem = compareMonitor(expected.picture(), "checkerboard");
        if (!problem.empty()) monitorProblems += " checkerboard: " + problem + ";";
        ++monitorChecked;
    }
    const std::vector<Shot> shots = sequenceShots();
    int exact = 0;
    const Shot* lastChange = nullptr;
    for (const Shot& shot : shots) {
        if (!showAndSettle(camera, watch, shot.frame)) {
            fail("frame sequence", shot.what + ": camtrack took no frame of it; " + howEnded());
            return false;
        }
        if (shot.changes) lastChange = &shot;
        const cv::Mat picture = expected.after(shot.frame);
        std::string problems = compareScreen(picture);
        if (lastChange != nullptr) problems += checkKnownPixels(*lastChange);
        if (problems.empty()) {
            ++exact;
        } else {
            fail("frame sequence", shot.what + ": " + problems);
        }
        if (monitor && shot.changes) {
            const std::string problem = compareMonitor(picture, "picture-" + std::to_string(monitorChecked));
            if (!problem.empty()) monitorProblems += " " + shot.what + ": " + problem + ";";
            ++monitorChecked;
        }
    }
    if (exact == static_cast<int>(shots.size())) {
        pass("frame sequence, " + std::to_string(exact) + " settled pictures exact");
    }
    if (monitor) {
        monitorProblems.empty()
            ? pass("the display (qemu's screen dump) shows the same, " + std::to_string(monitorChecked) +
                   " pictures exact")
            : fail("the display (qemu's screen dump)", monitorProblems);
    }
    return true;
}

// Buttons 16 and up do nothing; button 15 ends camtrack before the next picture.
void checkButtons(CamtrackProcess& camtrack, VividLoop& camera, CaptureWatch& watch,
                  ExpectedScreen& expected, GamePad& pad) {
    // Held, the high buttons leave camtrack presenting.
    const Shot level = ellipseShot({160, 120}, 0), half = ellipseShot({160, 120}, 45);
    for (int button = 16; button < GamePad::kButtons; ++button) pad.set(button, true);
    if (showAndSettle(camera, watch, half.frame) && compareScreen(expected.after(half.frame)).empty() &&
        camtrack.running()) {
        pass("buttons 16 to 19 held: camtrack goes on presenting");
    } else {
        fail("buttons 16 to 19 held", "camtrack " + describeEnd(camtrack));
    }
    for (int button = 16; button < GamePad::kButtons; ++button) pad.set(button, false);

    // Button 15 held, then a new scene: its picture must never be presented.
    pad.set(15, true);
    camera.show(level.frame);
    bool presented = false;
    const double until = monotonicSeconds() + kExitTimeout;
    while (camtrack.running() && monotonicSeconds() < until) {
        Framebuffer fb;
        if (fb.ok() && fb.pixel(kBackgroundProbe.x, kBackgroundProbe.y)[0] == level.grey) presented = true;
        usleep(1000);
    }
    camtrack.waitExit(kExitTimeout);
    pad.set(15, false);
    if (!presented && camtrack.status() == 0 && camtrack.out() == kJoystickLine) {
        pass("button 15 ends camtrack with status 0 before the next picture");
    } else {
        fail("button 15 ends camtrack", std::string(presented ? "the next picture was presented; " : "") +
                                            describeEnd(camtrack) + ", printed " + quoted(camtrack.out()));
    }
}

}  // namespace board
