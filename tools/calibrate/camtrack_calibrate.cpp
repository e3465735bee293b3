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
#include "tool_command_line.h"

namespace {

std::string usage() {
    const std::array<cv::Point2d, 4> corners = displayCorners();
    return "usage: camtrack-calibrate [--write FILE] X,Y X,Y X,Y X,Y\n"
           "       camtrack-calibrate --live [--write FILE]\n"
           "\n"
           "Finds the homography that takes camera pixels to display pixels and prints\n"
           "its three rows as camtrack's matrix file (src/screen_map_matrix.inc) holds them.\n"
           "\n"
           "  X,Y X,Y X,Y X,Y  the camera points seen at the display corners " + pointText(corners[0]) + ",\n"
           "                   " + pointText(corners[1]) + ", " + pointText(corners[2]) + " and " +
           pointText(corners[3]) + ", in that order; also\n"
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
}

struct Options {
    bool live = false;
    std::string writePath;  // empty: print only
    std::vector<std::string> points;
};

bool looksLikeOption(const std::string& arg) {
    // "-12.5,3" is a camera point.
    return arg.size() > 1 && arg[0] == '-' && !(std::isdigit(arg[1]) || arg[1] == '.');
}

ArgumentsOutcome parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (isHelp(arg)) {
            return showHelp(usage());
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--write") {
            if (i + 1 == argc) {
                return badArguments("--write needs a FILE");
            }
            options.writePath = argv[++i];
        } else if (looksLikeOption(arg)) {
            return unknownOption(arg);
        } else {
            options.points.push_back(arg);
        }
    }
    if (options.live && !options.points.empty()) {
        return badArguments("--live takes no camera points");
    }
    // Before any calibration, so a live session is not spent for nothing. A
    // file that cannot take the matrix is a failure of the file, as
    // writing it would be, not a bad argument.
    const std::string problem =
        options.writePath.empty() ? "" : matrixFileProblem(options.writePath);
    if (!problem.empty()) {
        return fail(kFailed, problem + "; nothing written");
    }
    return kGoOn;
}

// A typed point outside the frame camtrack asks for is used as given: a
// camera that ignores the request delivers larger frames, where it is right.
void warnOutsideFrame(const std::array<PointPair, 4>& pairs) {
    for (const PointPair& pair : pairs) {
        const cv::Point2d p = pair.camera;
        if (p.x < 0 || p.y < 0 || p.x > kCameraWidth - 1 || p.y > kCameraHeight - 1) {
            std::fprintf(stderr,
                         "%s: warning: the camera point %s for %s lies outside "
                         "the %dx%d frame camtrack asks for; used as given, as for a camera "
                         "that delivers larger frames\n",
                         toolName(), pointText(p).c_str(), pointText(pair.display).c_str(), kCameraWidth,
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
        say("wrote " + options.writePath + "; rebuild camtrack to use it");
    }
    return kDone;
}

int calibrateFromPoints(const Options& options) {
    const std::array<cv::Point2d, 4> corners = displayCorners();
    if (options.points.size() != corners.size()) {
        return fail(kBadArguments, "expected 4 camera points X,Y for the display corners " + pointText(corners[0]) +
                                       ", " + pointText(corners[1]) + ", " + pointText(corners[2]) + ", " +
                                       pointText(corners[3]) + ", got " + std::to_string(options.points.size()));
    }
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
    setToolName("camtrack-calibrate");
    Options options;
    if (const ArgumentsOutcome end = parseArguments(argc, argv, options)) {
        return *end;
    }
    return options.live ? calibrateLive(options) : calibrateFromPoints(options);
}
