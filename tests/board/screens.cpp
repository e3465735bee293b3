// The board's screens: the pictures camtrack's frames should give, the framebuffer and qemu's display compared with them.
#include "screens.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "framebuffer.h"

namespace board {
namespace {

bool onScreen(cv::Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < kDisplayWidth && p.y < kDisplayHeight;
}

// The fitted angle of a drawn ellipse differs from the drawn one by a fraction of a degree.
constexpr int kGreyTolerance = 3;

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

}  // namespace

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
    return compareScreen(expected, cv::Rect(0, 0, expected.cols, expected.rows));
}

std::string compareScreen(const cv::Mat& expected, const cv::Rect& area) {
    Framebuffer fb;
    if (!fb.ok()) return fb.error();
    if (fb.width() != expected.cols || fb.height() != expected.rows) return "framebuffer is " + fb.describe();
    const cv::Mat shown = fb.picture();
    int differing = 0;
    cv::Point first(-1, -1);
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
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

}  // namespace board
