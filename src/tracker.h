// Bright-blob tracker: reduces one camera frame to a Detection.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "small_region_filter.h"
#include "tracking_types.h"

// Grey levels above this are bright; 170 itself is dark.
constexpr double kBrightThreshold = 170.0;
// Square camera pixels: an outline must enclose more than this to count.
constexpr double kMinBlobArea = 1600.0;

// All the tracker worked with in one frame, for a view of it at work.
struct TrackingDetails {
    Detection detection;  // as trackBlob gives it
    cv::Mat bright;       // 255 where the grey level is above kBrightThreshold, else 0
    std::vector<std::vector<cv::Point>> outlines;  // every outline, in extraction order
    int largest = -1;          // the first largest outline, -1 without one; it wins when found
    double largestArea = 0.0;  // square camera pixels, set with largest
};

// Working images and contour storage, kept from frame to frame so that a
// frame of the requested size allocates no image of the tracker's own
// (the library still allocates inside findContours and fitEllipse).
class BlobTracker {
public:
    BlobTracker();
    ~BlobTracker();
    BlobTracker(const BlobTracker&) = delete;
    BlobTracker& operator=(const BlobTracker&) = delete;

    // frame: 8-bit, three channels in blue, green, red order, any size.
    // The centroid is in that frame's pixels.
    Detection trackBlob(const cv::Mat& frame);
    // Tracks the frame as trackBlob does and keeps all it saw: every outline,
    // the small regions that trackBlob may leave out of a busy frame's search
    // (which never changes its winner) included. Slower; not camtrack's path.
    TrackingDetails trackInDetail(const cv::Mat& frame);

private:
    // The grey conversion and threshold into the working images; false for a
    // frame that is not an 8-bit colour one.
    bool threshold(const cv::Mat& frame);

    IplImage* greyImage_;
    IplImage* binaryImage_;
    cv::Mat grey_;    // header over greyImage_ while frames are 320x240
    cv::Mat binary_;  // header over binaryImage_ likewise
    std::vector<std::vector<cv::Point>> contours_;
    std::vector<cv::Vec4i> hierarchy_;  // filled by every extraction, never read
    SmallRegionFilter smallRegions_;  // sized once for 320x240, like the working images
};

// Folds a fitted ellipse's angle (degrees, 0 to 180) into a tilt from 0 to 1:
// 0 at 0 and 180 degrees, 1 at 90.
float tiltFromAngle(float angleDegrees);
