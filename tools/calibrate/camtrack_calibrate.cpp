// camtrack-calibrate: finds the camera-to-screen homography from typed camera points or live, and prints or writes it.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "homography_fit.h"
#include "live_calibration.h"
#include "point_parsing.h"
#include "screen_map.h"
#include "tracking_types.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

const char kUsage[] =
    "usage: camtrack-calibrate [--write FILE] X,Y X,Y X,Y X,Y\n"
    "       camtrack-calibrate --live [--write FILE]\n"
    "\n"
    "Finds the homography that takes camera pixels to display pixels and prints\n"
    "its three rows as camtrack's matrix file (src/screen_map_matrix.inc) holds them.\n"
    "\n"
    "  X,Y X,Y X,Y X,Y  the camera points seen at the display corners (0, 0),\n"
    "                   (853, 0), (0, 479) and (853, 479), in that order; also\n"
    "                   prints the corners mapped back through the new matrix\n"
    "  --live           shows targets on the display one at a time: hold a light\n"
    "                   on each until it turns green and moves on (about a second\n"
    "                   still, or press a joystick button); hold a button for two\n"
    "                   seconds to abort. Also prints the reprojection error\n"
    "  --write FILE     rewrites FILE, the matrix file, with the new matrix;\n"
    "                   rebuild camtrack to use it\n"
    "  --help           shows this text\n"
    "\n"
    "Exit status: 0 done, 1 failed (camera, display, abort, timeout, file),\n"
    "2 bad arguments or degenerate points.\n";

struct Options {
    bool live = false;
    std::string writePath;  // empty: print only
    std::vector<std::string> points;
};

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "camtrack-calibrate: %s\n", message.c_str());
    return status;
}

bool looksLikeOption(const std::string& arg) {
    // "-12.5,3" is a camera point.
    return arg.size() > 1 && arg[0] == '-' && !(std::isdigit(arg[1]) || arg[1] == '.');
}

// Returns -1 to go on, or the status to end with.
int parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--write") {
            if (i + 1 == argc) {
                return fail(kBadArguments, "--write needs a FILE (see --help)");
            }
            options.writePath = argv[++i];
        } else if (looksLikeOption(arg)) {
            return fail(kBadArguments, "unknown option '" + arg + "' (see --help)");
        } else {
            options.points.push_back(arg);
        }
    }
    if (options.live && !options.points.empty()) {
        return fail(kBadArguments, "--live takes no camera points (see --help)");
    }
    // Before any calibration, so a live session is not spent for nothing. A
    // file that cannot take the matrix is a failure of the file, as
    // writing it would be, not a bad argument.
    const std::string problem =
        options.writePath.empty() ? "" : matrixFileProblem(options.writePath);
    if (!problem.empty()) {
        return fail(kFailed, problem + "; nothing written");
    }
    return -1;
}

// A typed point outside the frame camtrack asks for is used as given: a
// camera that ignores the request delivers larger frames, where it is right.
void warnOutsideFrame(const std::array<PointPair, 4>& pairs) {
    for (const PointPair& pair : pairs) {
        const cv::Point2d p = pair.camera;
        if (p.x < 0 || p.y < 0 || p.x > kCameraWidth - 1 || p.y > kCameraHeight - 1) {
            std::fprintf(stderr,
                         "camtrack-calibrate: warning: the camera point %s for %s lies outside "
                         "the %dx%d frame camtrack asks for; used as given, as for a camera "
                         "that delivers larger frames\n",
                         pointText(p).c_str(), pointText(pair.display).c_str(), kCameraWidth,
                         kCameraHeight);
        }
    }
}

// Two decimals, and 0.00 where the value rounds to zero from either side.
std::string hundredths(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::fabs(value) < 0.005 ? 0.0 : value);
    return text;
}

// Writes the matrix file when asked: the shared end of both ways.
int deliver(const cv::Matx33d& homography, const Options& options) {
    if (!options.writePath.empty()) {
        const std::string problem = writeMatrixFile(options.writePath, homography);
        if (!problem.empty()) {
            return fail(kFailed, problem);
        }
        std::fprintf(stderr, "camtrack-calibrate: wrote %s; rebuild camtrack to use it\n",
                     options.writePath.c_str());
    }
    return 0;
}

int calibrateFromPoints(const Options& options) {
    if (options.points.size() != 4) {
        return fail(kBadArguments,
                    "expected 4 camera points X,Y for the display corners (0, 0), (853, 0), "
                    "(0, 479), (853, 479), got " + std::to_string(options.points.size()));
    }
    const std::array<cv::Point2d, 4> corners = displayCorners();
    std::array<PointPair, 4> pairs;
    for (int i = 0; i < 4; ++i) {
        if (!parsePoint(options.points[i], pairs[i].camera)) {
            return fail(kBadArguments, "'" + options.points[i] + "' is not a camera point X,Y");
        }
        pairs[i].display = corners[i];
    }
    const std::string problem = cornerPointsProblem(pairs);
    if (!problem.empty()) {
        return fail(kBadArguments, problem);
    }
    const cv::Matx33d homography = fitHomography({pairs.begin(), pairs.end()});
    const HomographyValues values = storedValues(homography);
    std::string report = matrixRows(homography);
    for (const PointPair& pair : pairs) {
        const ScreenPoint back = cameraToScreenThrough(
            values, {static_cast<float>(pair.camera.x), static_cast<float>(pair.camera.y)});
        const std::string backText = pointText(cv::Point2d(back.x, back.y));
        if (back.x != pair.display.x || back.y != pair.display.y) {
            // Only points all but on one line come so close that single precision loses them.
            return fail(kBadArguments, "the camera points are too close to degenerate: " +
                                           pointText(pair.camera) + " maps back to " + backText);
        }
        report += "camera " + pointText(pair.camera) + " -> display " + backText + "\n";
    }
    warnOutsideFrame(pairs);
    std::fputs(report.c_str(), stdout);
    return deliver(homography, options);
}

int calibrateLive(const Options& options) {
    std::vector<PointPair> pairs;
    if (!collectLivePairs(pairs)) {
        // It has said why.
        return options.writePath.empty() ? kFailed
                                         : fail(kFailed, options.writePath + " is left as it was");
    }
    const std::string problem = cornerPointsProblem({pairs[0], pairs[1], pairs[2], pairs[3]});
    if (!problem.empty()) {
        return fail(kFailed, "the recorded points cannot define a mapping: " + problem);
    }
    const cv::Matx33d homography = fitHomography(pairs);
    // Measured through the values as they will be compiled in, before rounding to pixels.
    const HomographyValues values = storedValues(homography);
    const cv::Matx33d stored(values[0], values[1], values[2], values[3], values[4], values[5],
                             values[6], values[7], values[8]);
    std::string report = matrixRows(homography);
    double sumSquares = 0.0;
    double largest = 0.0;
    for (const PointPair& pair : pairs) {
        const cv::Point2d mapped = applyHomography(stored, pair.camera);
        const double error = cv::norm(mapped - pair.display);
        sumSquares += error * error;
        largest = std::max(largest, error);
        report += "target " + pointText(pair.display) + ": camera (" + hundredths(pair.camera.x) +
                  ", " + hundredths(pair.camera.y) + ") -> display (" + hundredths(mapped.x) +
                  ", " + hundredths(mapped.y) + ")\n";
    }
    char summary[120];
    std::snprintf(summary, sizeof summary,
                  "reprojection error over %zu targets: rms %.2f, max %.2f display pixels\n",
                  pairs.size(), std::sqrt(sumSquares / pairs.size()), largest);
    std::fputs((report + summary).c_str(), stdout);
    return deliver(homography, options);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parseArguments(argc, argv, options);
    if (status >= 0) {
        return status;
    }
    return options.live ? calibrateLive(options) : calibrateFromPoints(options);
}
