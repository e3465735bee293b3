// camtrack-view's picture: the frame scaled up, its bright pixels tinted, the outlines drawn, the figures written beside it.
#include "tracker_view.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

using namespace trackerview;

namespace {

// With a frame area 640 wide the text starts at x 650, so a longer line has 204 pixels of the 854
// before the screen's edge cuts it.
constexpr int kTextLeft = kFrameAreaWidth + 10;
constexpr int kTextTop = 30;
constexpr int kLineHeight = 26;
constexpr double kTextScale = 0.5;

// Rounds before adding the whole-pixel offset, the same order placeFrame and the scaled image use,
// so outlines stay aligned with the picture. A point lands on the top left of its pixel's block,
// not its centre.
cv::Point onScreen(const FramePlacement& placement, cv::Point p) {
    return cv::Point(cvRound(p.x * placement.scale), cvRound(p.y * placement.scale)) + placement.offset;
}

std::vector<cv::Point> outlineOnScreen(const FramePlacement& placement, const std::vector<cv::Point>& outline) {
    std::vector<cv::Point> points;
    points.reserve(outline.size());
    for (const cv::Point& p : outline) {
        points.push_back(onScreen(placement, p));
    }
    return points;
}

// A pattern may hold at most two conversions, both for doubles; with one, b is passed and ignored.
// Text beyond 63 characters is cut off.
std::string format(const char* pattern, double a, double b = 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

// The smaller ratio wins, so the whole frame fits, and the rest is split into equal margins. A
// 1280x720 frame gets scale min(0.5, 0.667) = 0.5, size 640x360 and offset (0, 60). Neither side
// may be 0, since both are divisors.
FramePlacement placeFrame(cv::Size frame) {
    const double scale = std::min(double(kFrameAreaWidth) / frame.width, double(kDisplayHeight) / frame.height);
    const cv::Size scaled(cvRound(frame.width * scale), cvRound(frame.height * scale));
    return {scale, cv::Point((kFrameAreaWidth - scaled.width) / 2, (kDisplayHeight - scaled.height) / 2)};
}

std::vector<std::string> viewLines(const TrackingDetails& sight, ScreenPoint at, double framesPerSecond) {
    std::vector<std::string> lines;
    const Detection& d = sight.detection;
    lines.push_back(d.found ? "tracked" : "not tracked");
    lines.push_back("outlines: " + std::to_string(sight.outlines.size()));
    if (sight.largest < 0) {
        lines.push_back("nothing above " + std::to_string(int(kBrightThreshold)));
    } else {
        // The sign follows the tracker's verdict rather than a second comparison here, so an area
        // of 1600.04 that is tracked reads "1600.0 > 1600".
        lines.push_back(format(d.found ? "area %.1f > %.0f" : "area %.1f <= %.0f", sight.largestArea, kMinBlobArea));
    }
    if (d.found) {
        lines.push_back(format("tilt %.2f", d.tilt));
        lines.push_back("screen (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
        if (at.x < 0 || at.y < 0 || at.x >= kDisplayWidth || at.y >= kDisplayHeight) {
            lines.push_back("off the screen");
        }
    }
    lines.push_back(format("%.1f frames/s", framesPerSecond));
    return lines;
}

void drawTrackerView(cv::Mat& screen, const cv::Mat& frame, const TrackingDetails& sight, ScreenPoint at,
                     double framesPerSecond) {
    // Clears the last frame's text and outlines, which would otherwise show through in the margins
    // and the text column.
    screen.setTo(cv::Scalar::all(0));
    if (!frame.empty()) {
        const FramePlacement placement = placeFrame(frame.size());
        // Each camera pixel a block of screen pixels: nearest-neighbour, so
        // every screen pixel shows a camera pixel as it came.
        cv::Mat tinted = frame.clone();
        // Tints the copy, so the caller's frame keeps its pixels. The mask needs the frame's size,
        // one byte a pixel; an empty one leaves the frame untinted.
        for (int y = 0; y < tinted.rows; ++y) {
            const uchar* bright = sight.bright.empty() ? nullptr : sight.bright.ptr<uchar>(y);
            cv::Vec3b* row = tinted.ptr<cv::Vec3b>(y);
            for (int x = 0; bright != nullptr && x < tinted.cols; ++x) {
                if (bright[x] != 0) {
                    for (int c = 0; c < 3; ++c) {
                        // The sum is taken as int, so it cannot overflow a byte: grey 200 becomes
                        // (100, 100, 227).
                        row[x][c] = uchar((row[x][c] + kBrightTint[c]) / 2);
                    }
                }
            }
        }
        const cv::Size scaled(cvRound(frame.cols * placement.scale), cvRound(frame.rows * placement.scale));
        cv::Mat area = screen(cv::Rect(placement.offset, scaled));
        // area is a window onto screen's own pixels. Its size and type must match the result, or
        // resize would allocate a new image and leave the screen black.
        cv::resize(tinted, area, scaled, 0, 0, cv::INTER_NEAREST);
        // The largest outline is left for last, so that no other covers it.
        for (size_t i = 0; i < sight.outlines.size(); ++i) {
            if (int(i) != sight.largest) {
                cv::polylines(screen, outlineOnScreen(placement, sight.outlines[i]), true, kOutlineColour, 1);
            }
        }
        if (sight.largest >= 0) {
            cv::polylines(screen, outlineOnScreen(placement, sight.outlines[size_t(sight.largest)]), true,
                          sight.detection.found ? kWinnerColour : kBelowGateColour, kWinnerThickness);
        }
        if (sight.detection.found) {
            // Scaled before rounding, unlike onScreen's whole points: x 100.4 at scale 2 gives
            // 201, not 200.
            const cv::Point c(cvRound(sight.detection.centroid.x * placement.scale) + placement.offset.x,
                              cvRound(sight.detection.centroid.y * placement.scale) + placement.offset.y);
            cv::line(screen, c - cv::Point(kCrossArm, 0), c + cv::Point(kCrossArm, 0), kCentroidColour);
            cv::line(screen, c - cv::Point(0, kCrossArm), c + cv::Point(0, kCrossArm), kCentroidColour);
        }
    }
    const std::vector<std::string> lines = viewLines(sight, at, framesPerSecond);
    for (size_t i = 0; i < lines.size(); ++i) {
        // putText takes the text's baseline: the first is at y 30, and a seventh line, the most
        // viewLines gives, at 186.
        cv::putText(screen, lines[i], cv::Point(kTextLeft, kTextTop + int(i) * kLineHeight),
                    cv::FONT_HERSHEY_SIMPLEX, kTextScale, kTextColour, 1, cv::LINE_8);
    }
}
