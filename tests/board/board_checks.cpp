// What both of the board agent's modes check with: the report lines, the expected pictures, the scene sequence.
#include "board_checks.h"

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

#include "common.h"
#include "display.h"
#include "framebuffer.h"


namespace board {

constexpr double kSettleTimeout = 90;  // a loaded machine: several stale frames at seconds each
// A frame stamped this long after the output switched certainly shows the new scene.
constexpr double kSceneMargin = 2 * kCameraPeriod;
const cv::Point kBackgroundProbe(5, 5);  // far from every marker the scenarios place

std::string camtrackBinary;
int failures = 0;
int runs = 0;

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

double uptimeSeconds() {
    std::ifstream file("/proc/uptime");
    double up = 0;
    file >> up;
    return up;
}

bool shell(const std::string& command) { return system(command.c_str()) == 0; }


// Each start begins on a black screen, so that an earlier run's checkerboard cannot pass for this one's.
std::unique_ptr<CamtrackProcess> startCamtrack(bool ownSession) {
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    const std::string err = "/tmp/camtrack-" + std::to_string(++runs) + ".err";
    return std::make_unique<CamtrackProcess>(camtrackBinary, err, ownSession);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

std::string errTail() {
    std::ifstream file("/tmp/camtrack-" + std::to_string(runs) + ".err");
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? "" : " (last error line: " + last + ")";
}

// Camera to display pixels worked out here, independently of the mapping
// module, from the matrix camtrack compiles in.
cv::Point displayOf(double x, double y) {
    const double h[9] = {
#include "screen_map_matrix.inc"
    };
    const double w = h[6] * x + h[7] * y + h[8];
    return cv::Point(static_cast<int>(std::lround((h[0] * x + h[1] * y + h[2]) / w)),
                     static_cast<int>(std::lround((h[3] * x + h[4] * y + h[5]) / w)));
}

bool onScreen(cv::Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < kDisplayWidth && p.y < kDisplayHeight;
}

// The fitted angle of a drawn ellipse differs from the drawn one by a fraction of a degree.
constexpr int kGreyTolerance = 3;

cv::Mat blackFrame() { return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0)); }

// An ellipse of 45x20 half-axes drawn at `angle` degrees. The ellipse fitted to
// its outline reports that angle plus 90 (its first axis is the short one),
// so the background's level is 255 * fold(angle + 90) / 90.
Shot ellipseShot(cv::Point centre, double angle) {
    Shot shot;
    shot.what = "ellipse at (" + std::to_string(centre.x) + "," + std::to_string(centre.y) + ") " +
                std::to_string(static_cast<int>(angle)) + " degrees";
    shot.frame = blackFrame();
    cv::ellipse(shot.frame, centre, cv::Size(45, 20), angle, 0, 360, cv::Scalar::all(255), cv::FILLED);
    shot.centre = centre;
    const double fitted = std::fmod(angle + 90.0, 180.0);
    const double folded = fitted > 90 ? 180 - fitted : fitted;
    shot.grey = static_cast<int>(std::lround(255 * folded / 90));
    return shot;
}

// A filled axis-aligned rectangle: its outline is four corners, its area
// (w - 1)(h - 1), its tilt 0.
Shot rectangleShot(const std::string& what, cv::Rect rect, bool passes) {
    Shot shot;
    shot.what = what;
    shot.frame = blackFrame();
    cv::rectangle(shot.frame, rect, cv::Scalar::all(255), cv::FILLED);
    shot.changes = passes;
    shot.centre = cv::Point2d(rect.x + (rect.width - 1) / 2.0, rect.y + (rect.height - 1) / 2.0);
    shot.grey = 0;
    return shot;
}


// Empty when the framebuffer shows exactly `expected`.
std::string compareScreen(const cv::Mat& expected) {
    Framebuffer fb;
    if (!fb.ok()) return fb.error();
    if (fb.width() != expected.cols || fb.height() != expected.rows) return "framebuffer is " + fb.describe();
    const cv::Mat shown = fb.picture();
    int differing = 0;
    cv::Point first(-1, -1);
    for (int y = 0; y < shown.rows; ++y) {
        for (int x = 0; x < shown.cols; ++x) {
            if (shown.at<cv::Vec3b>(y, x) != expected.at<cv::Vec3b>(y, x)) {
                if (differing++ == 0) first = cv::Point(x, y);
            }
        }
    }
    if (differing == 0) return "";
    const cv::Vec3b s = shown.at<cv::Vec3b>(first), e = expected.at<cv::Vec3b>(first);
    char text[200];
    snprintf(text, sizeof text, "%d pixels differ, first at (%d,%d): shown %d,%d,%d expected %d,%d,%d (BGR)",
             differing, first.x, first.y, s[0], s[1], s[2], e[0], e[1], e[2]);
    return text;
}

// Pixels known without the frame step: the marker's green at and near the
// region's mapped centre, the gauge's yellow left edge, the background's grey.
std::string checkKnownPixels(const Shot& shot) {
    Framebuffer fb;
    if (!fb.ok()) return fb.error();
    const cv::Point at = displayOf(shot.centre.x, shot.centre.y);
    const cv::Vec3b green(0, 255, 0), yellow(0, 255, 255);
    std::string problems;
    for (const cv::Point offset : {cv::Point(0, 0), cv::Point(30, 0), cv::Point(-30, 0), cv::Point(0, 30),
                                   cv::Point(0, -30)}) {
        const cv::Point p = at + offset;
        if (onScreen(p) && fb.pixel(p.x, p.y) != green) {
            problems += " no marker green at (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        }
    }
    const cv::Point gauge(at.x - 100, at.y + 65);
    if (onScreen(gauge) && fb.pixel(gauge.x, gauge.y) != yellow) {
        problems += " no gauge yellow at (" + std::to_string(gauge.x) + "," + std::to_string(gauge.y) + ")";
    }
    // The corner farthest from the marker is background.
    cv::Point corner(at.x < kDisplayWidth / 2 ? kDisplayWidth - 4 : 3, at.y < kDisplayHeight / 2 ? kDisplayHeight - 4 : 3);
    const cv::Vec3b bg = fb.pixel(corner.x, corner.y);
    if (std::abs(bg[0] - shot.grey) > kGreyTolerance || bg[0] != bg[1] || bg[1] != bg[2]) {
        problems += " background at (" + std::to_string(corner.x) + "," + std::to_string(corner.y) + ") is " +
                    std::to_string(bg[0]) + "," + std::to_string(bg[1]) + "," + std::to_string(bg[2]) +
                    ", not grey " + std::to_string(shot.grey);
    }
    return problems;
}

std::string checkCheckerboardPixels() {
    Framebuffer fb;
    if (!fb.ok()) return fb.error();
    struct Known {
        int x, y, level;
    } known[] = {{0, 0, 0}, {63, 63, 0}, {64, 0, 255}, {0, 64, 255}, {64, 64, 0}, {853, 0, 255}, {853, 479, 0}, {832, 448, 0}, {831, 448, 255}};
    std::string problems;
    for (const Known& k : known) {
        if (fb.pixel(k.x, k.y) != cv::Vec3b(k.level, k.level, k.level)) {
            problems += " (" + std::to_string(k.x) + "," + std::to_string(k.y) + ") is not " + std::to_string(k.level);
        }
    }
    return problems;
}

// qemu's own picture of its display, for the DRM framebuffer: the host dumps
// it into the folder shared as /share when asked on the console (vfb has no
// display to dump, and no shared folder).
bool monitorVisible() {
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(" /share 9p ") != std::string::npos) return true;
    }
    return false;
}

// Writes a picture straight into /dev/fb0 in the device's own layout.
bool writeFramebuffer(const cv::Mat& picture) {
    const int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    const int bytes = static_cast<int>(var.bits_per_pixel / 8);
    std::vector<unsigned char> row(fix.line_length, 0);
    bool ok = true;
    for (int y = 0; y < picture.rows && y < static_cast<int>(var.yres); ++y) {
        for (int x = 0; x < picture.cols && x < static_cast<int>(var.xres); ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            const uint32_t word = (static_cast<uint32_t>(p[2]) << var.red.offset) |
                                  (static_cast<uint32_t>(p[1]) << var.green.offset) |
                                  (static_cast<uint32_t>(p[0]) << var.blue.offset);
            for (int i = 0; i < bytes; ++i) row[x * bytes + i] = static_cast<unsigned char>(word >> (8 * i));
        }
        ok = pwrite(fd, row.data(), row.size(), static_cast<off_t>(y) * fix.line_length) ==
                 static_cast<ssize_t>(row.size()) && ok;
    }
    close(fd);
    return ok;
}

// qemu's screen dump: a binary PPM whose rows, in qemu 7.2, carry the
// padding of its line buffer (to a multiple of 4 bytes: 2564 bytes for 854
// pixels), which a PPM reader would take for pixels. Both forms are read.
cv::Mat readScreenDump(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    if (!(file >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255 || width <= 0 ||
        height <= 0) {
        return cv::Mat();
    }
    file.get();  // the single whitespace byte after the header
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t packed = static_cast<size_t>(width) * 3;
    const size_t padded = (packed + 3) / 4 * 4;
    const size_t stride = data.size() == padded * height ? padded : packed;
    if (data.size() < stride * height) return cv::Mat();
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(data.data()) + y * stride;
        for (int x = 0; x < width; ++x) {
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
    }
    return picture;
}

// Empty when the display shows exactly `expected`.
std::string compareMonitor(const cv::Mat& expected, const std::string& name) {
    const std::string path = "/share/" + name + ".ppm";
    printf("board: SCREENDUMP %s\n", name.c_str());
    const double until = monotonicSeconds() + kSettleTimeout;
    while (access(path.c_str(), R_OK) != 0 && monotonicSeconds() < until) usleep(100000);
    const cv::Mat shown = readScreenDump(path);
    if (shown.empty()) return "no screen dump of " + name;
    if (shown.size() != expected.size()) {
        return "the display is " + std::to_string(shown.cols) + "x" + std::to_string(shown.rows);
    }
    const int differing = cv::countNonZero(
        cv::Mat(shown != expected).reshape(1, shown.rows * shown.cols * 3));
    return differing == 0 ? "" : std::to_string(differing) + " channel values differ on the display";
}

// Polls until the framebuffer shows the picture; returns when, or a negative time.
double waitForScreen(const cv::Mat& expected, CamtrackProcess& camtrack, double timeout) {
    const double until = monotonicSeconds() + timeout;
    while (monotonicSeconds() < until && camtrack.running()) {
        if (compareScreen(expected).empty()) return monotonicSeconds();
        usleep(100000);
    }
    return -1;
}

// Shows a frame and waits until camtrack has presented a frame of it.
bool showAndSettle(VividLoop& camera, CaptureWatch& watch, const cv::Mat& frame) {
    camera.show(frame);
    const double deadline = monotonicSeconds() + kSettleTimeout;
    double since = 0;
    while ((since = camera.shownSince()) == 0 && monotonicSeconds() < deadline) usleep(1000);
    return since != 0 && watch.waitPresentedAfter(since + kSceneMargin, deadline - monotonicSeconds());
}

std::string describeEnd(CamtrackProcess& camtrack) {
    if (camtrack.running()) return "still running";
    if (camtrack.termSignal() != 0) return "killed by signal " + std::to_string(camtrack.termSignal());
    return "status " + std::to_string(camtrack.status());
}

// The helper camtrack's package runs for its unit before and after camtrack.
const char* const kConsoleReset = "/usr/libexec/camtrack/camtrack-console-reset";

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

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Frames per second, the age of each frame when taken and CPU time, over a steady tracked scene.
// At least kWindow seconds and kFrames frames, at most kLongest seconds:
// on a loaded machine under emulation camtrack may take a frame in several seconds.
void measureSteadyLoop(CamtrackProcess& camtrack, CaptureWatch& watch) {
    constexpr double kWindow = 10;
    constexpr double kLongest = 90;
    constexpr size_t kFrames = 10;
    watch.poll();
    const CamtrackProcess::CpuTime cpuBefore = camtrack.cpuSeconds();
    const double start = monotonicSeconds();
    std::vector<TakenFrame> taken;
    while (monotonicSeconds() - start < kLongest &&
           (monotonicSeconds() - start < kWindow || taken.size() < kFrames)) {
        for (const TakenFrame& frame : watch.poll()) taken.push_back(frame);
        usleep(1000);
    }
    const double elapsed = monotonicSeconds() - start;
    const CamtrackProcess::CpuTime cpuAfter = camtrack.cpuSeconds();
    if (taken.size() < 2) {
        figure("steady loop", "not measured: camtrack took " + std::to_string(taken.size()) + " frames in " +
                                  fixed(elapsed) + " s");
        return;
    }
    // vivid stamps a frame with its place on the camera's schedule, not with when it filled it:
    // stream start + sequence x period, plus 90 % of a period for the end of exposure (its
    // default). It fills frame n from (n - 1/2) periods on, so a frame taken as soon as it is
    // filled reads 30 to 47 ms below zero at 30 frames/s; a negative age is no fault.
    std::vector<double> ages;
    for (const TakenFrame& frame : taken) ages.push_back((frame.seen - frame.stamp) * 1000);
    const double cameraRate = (taken.back().sequence - taken.front().sequence) /
                              (taken.back().stamp - taken.front().stamp);
    figure("camera frames per second (sequence numbers over time stamps)", fixed(cameraRate));
    figure("frames per second camtrack takes at a 30 frames/s camera", fixed(taken.size() / elapsed));
    figure("frame age when taken, ms after vivid's stamp (median / worst, " + std::to_string(ages.size()) + " frames)",
           fixed(median(ages), 1) + " / " + fixed(*std::max_element(ages.begin(), ages.end()), 1));
    const double perFrame = 1000.0 / taken.size();
    figure("camtrack CPU time per frame, ms (user + system)",
           fixed((cpuAfter.user - cpuBefore.user) * perFrame, 1) + " + " +
               fixed((cpuAfter.system - cpuBefore.system) * perFrame, 1));
}

// Alternates a level and an upright region and times the background's flip
// from the moment the camera's output switched.
void measureLatency(CamtrackProcess& camtrack, VividLoop& camera) {
    constexpr int kChanges = 20;
    constexpr double kLatencyTimeout = 90;  // four stale frames at a frame in several seconds
    const Shot level = ellipseShot({160, 120}, 0), upright = ellipseShot({160, 120}, 90);
    std::vector<double> periods;
    for (int i = 0; i < kChanges && camtrack.running(); ++i) {
        const Shot& shot = i % 2 == 0 ? upright : level;
        camera.show(shot.frame);
        const double deadline = monotonicSeconds() + kLatencyTimeout;
        double since = 0;
        Framebuffer fb;
        while (fb.ok() && monotonicSeconds() < deadline) {
            if (since == 0) since = camera.shownSince();
            if (fb.pixel(kBackgroundProbe.x, kBackgroundProbe.y)[0] == shot.grey) break;
            usleep(500);
        }
        const double flipped = monotonicSeconds();
        if (since == 0 || flipped >= deadline) {
            figure("camera-to-screen latency", "not measured: the background did not flip to " +
                                                   std::to_string(shot.grey) + " within " +
                                                   fixed(kLatencyTimeout, 0) + " s");
            return;
        }
        periods.push_back((flipped - since) / kCameraPeriod);
        usleep(300000);  // let the loop take a few frames of the scene
    }
    if (periods.empty()) return;
    figure("camera-to-screen latency, camera periods (median / worst of " + std::to_string(periods.size()) + ")",
           fixed(median(periods), 1) + " / " + fixed(*std::max_element(periods.begin(), periods.end()), 1));
}

// Waits for the first picture; false (and a failure) when it did not come.
int activeConsole() {
    const int console = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    vt_stat state{};
    if (console >= 0) {
        ioctl(console, VT_GETSTATE, &state);
        close(console);
    }
    return state.v_active;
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
