// Fitting a camera-to-screen homography to measured points, and writing it as the mapping compiles it in.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "screen_map.h"

// A camera point measured for a display point, both in pixels. Camera points
// are kept in double precision: typed by a person or averaged over frames.
struct PointPair {
    cv::Point2d camera;
    cv::Point2d display;
};

// The display's corner pixels in the order their camera points are given:
// (0, 0), (853, 0), (0, 479), (853, 479).
std::array<cv::Point2d, 4> displayCorners();

// Why four pairs, whose display points lie near the corners in
// displayCorners' order, cannot define a mapping: a repeated camera point,
// three on one line, an outline that crosses itself or has a dent, or one
// enclosing no more than the smallest light the tracker takes. Empty when
// they can.
std::string cornerPointsProblem(const std::array<PointPair, 4>& corners);

// The least-squares homography from camera to display pixels (exact for four
// pairs), scaled so that its last value is 1. The first four pairs must have
// passed cornerPointsProblem.
cv::Matx33d fitHomography(const std::vector<PointPair>& pairs);

// Where the homography takes a point, without rounding.
cv::Point2d applyHomography(const cv::Matx33d& homography, cv::Point2d point);

// The three rows of values as the mapping's matrix file holds them: nine
// significant digits, each a float literal followed by a comma; a value lost
// in that rounding beside the others in its row is written as 0.
std::string matrixRows(const cv::Matx33d& homography);

// The values the compiler stores for matrixRows' text.
HomographyValues storedValues(const cv::Matx33d& homography);

// Why path cannot be rewritten as the matrix file: missing or unreadable, a
// directory or another file than a regular one, or its first line is not the
// one this tool writes. Empty when it can.
std::string matrixFileProblem(const std::string& path);

// Rewrites the matrix file at path, once matrixFileProblem has no objection:
// its first line, the camera points that go to the display corners, then the
// rows. The old file stays whole until the new one replaces it.
// Returns what went wrong, or an empty string.
std::string writeMatrixFile(const std::string& path, const cv::Matx33d& homography);

// "(x, y)" as a person reads it: up to six significant digits each, and 0
// for what is zero but for rounding.
std::string pointText(cv::Point2d point);
