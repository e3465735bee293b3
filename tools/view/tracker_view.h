// camtrack-view's picture: the camera frame with what the tracker sees over it, and the tracker's figures beside it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker.h"
#include "tracking_types.h"

// Colours (blue, green, red) and sizes of the picture, in screen pixels.
namespace trackerview {
const cv::Vec3b kBrightTint(0, 0, 255);            // mixed half into every pixel above the threshold
const cv::Scalar kOutlineColour(0, 255, 255);      // yellow: every outline but the largest
const cv::Scalar kWinnerColour(0, 255, 0);         // green: the largest outline, tracked
const cv::Scalar kBelowGateColour(0, 128, 255);    // orange: the largest outline, below the area gate
const cv::Scalar kCentroidColour(255, 255, 0);     // cyan: the tracked centroid's cross
const cv::Scalar kTextColour(255, 255, 255);
constexpr int kWinnerThickness = 2;
constexpr int kCrossArm = 8;
// The frame fills this much of the screen's left part, scaled to fit whole;
// the figures take the column to its right.
constexpr int kFrameAreaWidth = 640;
}  // namespace trackerview

// Where the frame lies on the screen: a camera pixel (x, y) covers the
// screen pixels from (x, y) * scale + offset on, scale by scale of them.
struct FramePlacement {
    double scale;
    cv::Point offset;
};
FramePlacement placeFrame(cv::Size frame);

// The figures beside the frame, one a line: whether it is tracked, how many
// outlines, the largest outline's area against the 1600 gate, the tilt and
// the screen position camtrack would mark, and the frames per second.
std::vector<std::string> viewLines(const TrackingDetails& sight, ScreenPoint at, double framesPerSecond);

// Repaints the whole 854x480 BGR screen image: the frame scaled to fit the
// left part, every pixel above the threshold tinted, every outline drawn,
// the largest one marked, with the centroid's cross when it is tracked, and
// viewLines in the column beside it. at: the centroid on camtrack's screen.
void drawTrackerView(cv::Mat& screen, const cv::Mat& frame, const TrackingDetails& sight, ScreenPoint at,
                     double framesPerSecond);
