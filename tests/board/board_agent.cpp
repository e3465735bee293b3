// The virtual board's test agent: runs the unmodified camtrack against the kernel's camera, joystick and framebuffer drivers.
//
//   camtrack_board_agent CAMTRACK KIND     KIND: vfb or drm (what /dev/fb0 is)
//   camtrack_board_agent --installed       on the installed system, camtrack started by its unit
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

#include "camtrack_process.h"
#include "common.h"
#include "display.h"
#include "framebuffer.h"
#include "game_pad.h"
#include "overlay.h"
#include "vivid_loop.h"

namespace {

const char* const kJoystickLine = "Success to open joystick\n";
const char* const kNoJoystickLines = "can not find joypad\nfail to open joypad\n";
const char* const kNoCameraLine = "Could not initialize capturing...\n";
const char* const kFbsetHintLine = "you should do 'fbset -xres 854 -yres 480'\n";

// Generous: under full emulation camtrack's start alone takes seconds, and the machine is shared.
constexpr double kStartTimeout = 180;
constexpr double kSettleTimeout = 90;  // a loaded machine: several stale frames at seconds each
constexpr double kExitTimeout = 60;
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
std::string fixed(double value, int decimals = 2) {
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

bool writeFramebuffer(const cv::Mat& picture);

// Each start begins on a black screen, so that an earlier run's checkerboard cannot pass for this one's.
std::unique_ptr<CamtrackProcess> startCamtrack(bool ownSession = false) {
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
    const double h[9] = {-4.2548115,     -0.0855238492,   1154.7537,   -0.0967848683, -4.60937935,
                         920.109547,     -8.15277557e-05, -0.000221711137, 1.0};
    const double w = h[6] * x + h[7] * y + h[8];
    return cv::Point(static_cast<int>(std::lround((h[0] * x + h[1] * y + h[2]) / w)),
                     static_cast<int>(std::lround((h[3] * x + h[4] * y + h[5]) / w)));
}

bool onScreen(cv::Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < kDisplayWidth && p.y < kDisplayHeight;
}

// One camera frame and what is known of its picture without the frame step.
struct Shot {
    std::string what;
    cv::Mat frame;
    bool changes = true;  // false: no region passes, the picture must stay
    cv::Point2d centre;   // of the winning region, camera pixels
    int grey = 0;         // the background's level, within kGreyTolerance
};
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

// What the screen shows, worked out with camtrack's own frame step.
class ExpectedScreen {
public:
    ExpectedScreen()
        : image_(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3)) {
        drawCheckerboard(image_);
        step_ = std::make_unique<FrameStep>(image_);
    }
    ~ExpectedScreen() {
        step_.reset();
        cvReleaseImage(&image_);
    }
    cv::Mat picture() const { return cv::cvarrToMat(image_).clone(); }
    cv::Mat after(const cv::Mat& frame) {
        step_->processFrame(frame);
        return picture();
    }

private:
    IplImage* image_;
    std::unique_ptr<FrameStep> step_;
};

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
    std::vector<double> ages;
    for (const TakenFrame& frame : taken) ages.push_back((frame.seen - frame.stamp) * 1000);
    const double cameraRate = (taken.back().sequence - taken.front().sequence) /
                              (taken.back().stamp - taken.front().stamp);
    figure("camera frames per second (sequence numbers over time stamps)", fixed(cameraRate));
    figure("frames per second camtrack takes at a 30 frames/s camera", fixed(taken.size() / elapsed));
    figure("frame age when taken, ms (median / worst, " + std::to_string(ages.size()) + " frames)",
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
bool awaitCheckerboard(CamtrackProcess& camtrack, const std::string& scenario, double* at = nullptr) {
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
        const int console = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        vt_stat state{};
        if (console >= 0) {
            ioctl(console, VT_GETSTATE, &state);
            close(console);
        }
        fail(scenario, "no checkerboard; camtrack " + describeEnd(camtrack) + " (waiting in " +
                           camtrack.kernelWait() + "), printed " + quoted(camtrack.out()) + errTail() +
                           "; screen " + screen + "; active console " + std::to_string(state.v_active));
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

// ---- The installed system: camtrack started by its unit, not by the agent ----
// Run as a service of its own on the Debian system board-test.sh --installed
// boots; KIND comes from the kernel's command line (camtrack_board.kind=).
// The first boot ends in a reboot, after which the agent goes on from its state file.

const char* const kUnit = "camtrack.service";
const char* const kStateFile = "/var/lib/camtrack-board/state";
const char* const kPackage = "/root/camtrack_*.deb";
const char* const kVividLoad =
    "modprobe vivid n_devs=1 node_types=0x101 num_inputs=1 input_types=0x3 num_outputs=1 output_types=0x1";
constexpr double kLateCamera = 5;  // the camera arrives this long after the agent started
constexpr double kStopLimit = 2;   // seconds a `systemctl stop` may take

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

std::string unitProperty(const std::string& name, const std::string& unit = kUnit) {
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

int activeConsole() {
    const int console = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    vt_stat state{};
    if (console >= 0) {
        ioctl(console, VT_GETSTATE, &state);
        close(console);
    }
    return state.v_active;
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
    if (kind == "vfb" && !shell("modprobe vfb vfb_enable=1 videomemorysize=4000000")) {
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

// `systemctl restart` while camtrack runs: a new camtrack on tty1 with its
// picture, and the login prompt not started in between.
void checkRestart() {
    const std::string pid = unitProperty("MainPID");
    const std::string gettyLeftInactive = unitProperty("InactiveExitTimestampMonotonic", "getty@tty1.service");
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    if (!shell(std::string("systemctl restart ") + kUnit)) {
        fail("systemctl restart camtrack", "refused; " + journalTail());
        return;
    }
    ExpectedScreen expected;
    const bool shown = waitForPicture(expected.picture(), kStartTimeout) >= 0;
    const std::string newPid = unitProperty("MainPID");
    const bool gettyStayed =
        unitProperty("InactiveExitTimestampMonotonic", "getty@tty1.service") == gettyLeftInactive &&
        unitProperty("ActiveState", "getty@tty1.service") == "inactive";
    shown && newPid != pid && newPid != "0" && gettyStayed && activeConsole() == 1
        ? pass("systemctl restart camtrack: a new camtrack on tty1 shows the picture, the login prompt stays stopped")
        : fail("systemctl restart camtrack",
               std::string(shown ? "" : "no checkerboard, ") + "camtrack pid " + pid + " then " + newPid +
                   ", getty@tty1 " + unitProperty("ActiveState", "getty@tty1.service") +
                   (gettyStayed ? "" : " (started in between)") + ", active console " +
                   std::to_string(activeConsole()) + "; " + journalTail());
}

void checkStartStop(bool restart) {
    if (!startUnit("systemctl start camtrack")) return;
    if (restart) checkRestart();
    const double sent = monotonicSeconds();
    shell(std::string("systemctl stop ") + kUnit);
    const double took = monotonicSeconds() - sent;
    figure("systemctl stop camtrack, s", fixed(took));
    took <= kStopLimit && unitProperty("ActiveState") == "inactive"
        ? pass("systemctl stop camtrack returns within 2 s, the unit inactive")
        : fail("systemctl stop camtrack", "took " + fixed(took) + " s, camtrack.service " + unitState());
    waitForConsoleBack() ? pass("systemctl stop camtrack: the console comes back (getty on tty1, text mode)")
                         : fail("console after systemctl stop", consoleState());
}

// camtrack killed by a signal it cannot handle; the next start must come up without a reboot.
void checkStartAfterKill() {
    if (!startUnit("start before SIGKILL")) return;
    shell(std::string("systemctl kill -s KILL ") + kUnit);
    waitForUnit("failed inactive", kExitTimeout);
    figure("camtrack.service after systemctl kill -s KILL", unitState() + ", tty1 in " +
                                                                 (textMode("/dev/tty1") ? "text" : "graphics") + " mode");
    waitForConsoleBack() ? pass("after SIGKILL the console comes back (getty on tty1, text mode)")
                         : fail("console after SIGKILL", consoleState());
    if (startUnit("systemctl start after SIGKILL")) {
        pass("after SIGKILL, systemctl start camtrack brings the picture back without a reboot");
    }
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
    installed && enabled == "enabled"
        ? pass("apt-get install ./camtrack_*.deb again: the unit enabled as before")
        : fail("apt-get install again", std::string(installed ? "" : "apt-get failed: " + output("tail -n 2 /tmp/apt-install.log") + ", ") +
                                            "camtrack.service " + enabled);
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
        checkJoystickQuit(pad);
    }
    return true;
}

// A joystick quit stays a quit: the camera unplugged and plugged in again starts nothing.
void checkCameraBackAfterQuit() {
    if (unitProperty("ActiveState") != "inactive") return;  // the quit failed, and said so
    if (!shell("modprobe -r vivid") || !shell(kVividLoad)) {
        fail("camera back after a joystick quit", "vivid could not be reloaded");
        return;
    }
    constexpr double kWatch = 10;  // longer than the unit took to start on the camera's arrival
    const bool started = waitForUnit("activating active", kWatch);
    started ? fail("camera back after a joystick quit", "camtrack.service started again: " + unitState())
            : pass("camera back after a joystick quit: camtrack.service stays inactive");
}

// The first boot: a camera that arrives late, then everything a user does with the unit; ends in a reboot.
void installedFirstBoot(const std::string& kind) {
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
    VividLoop camera;  // the output on an empty scene: each start's checkerboard stays
    if (!camera.ok()) {
        fail("camera loop", camera.error());
        return;
    }
    checkStartStop(kind == "vfb");
    checkStartAfterKill();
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

int installedMain() {
    const std::string cmdline = output("cat /proc/cmdline");
    const size_t at = cmdline.find("camtrack_board.kind=");
    const std::string kind = at == std::string::npos ? "" : cmdline.substr(at + 20, cmdline.find(' ', at) - at - 20);
    int boot = 1;
    {
        std::ifstream state(kStateFile);
        state >> boot >> failures;
    }
    printf("board: NOTE installed system, %s, boot %d, kernel %s\n", kind.c_str(), boot, output("uname -r").c_str());
    if (kind == "drm-800x600") {
        installedFixedMode();
    } else if (kind == "nocamera") {
        installedNoCamera();
    } else if (boot == 1) {
        installedFirstBoot(kind);
        std::ofstream(kStateFile) << 2 << ' ' << failures << '\n';
        shell("sync");
        printf("board: REBOOT\n");
        drainConsole();
        shell("systemctl reboot");
        return 0;
    } else {
        installedSecondBoot(kind);
    }
    printf("board: DONE %d failed\n", failures);
    drainConsole();
    shell("systemctl poweroff");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::string(argv[1]) == "--installed") return installedMain();
    if (argc != 3) {
        fprintf(stderr, "usage: camtrack_board_agent CAMTRACK vfb|drm | --installed\n");
        return 2;
    }
    camtrackBinary = argv[1];
    const std::string kind = argv[2];
    if (displayOf(160, 120) != cv::Point(483, 366) || displayOf(74.5, 97) != cv::Point(853, 479)) {
        fail("agent", "the independent mapping is wrong");
    }
    {
        Framebuffer fb;
        figure("framebuffer (" + kind + ")", fb.ok() ? fb.describe() : fb.error());
    }

    trackingRun();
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
    printf("board: DONE %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
