// The frame step: one camera frame tracked, its blob mapped to the screen and the picture drawn.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "common.h"
#include "overlay.h"
#include "tracker.h"

// What one frame step found.
struct FrameResult {
    Detection detection;
    ScreenPoint at{0, 0};  // the centroid on the display; only when detection.found
};

// The state of the frame step for the whole capture loop.
class FrameStep {
public:
    // displayImage: 854x480 BGR, drawn into and never resized; not owned.
    // Draws the first picture, the checkerboard.
    explicit FrameStep(IplImage* displayImage);

    // Tracks the frame and, when a blob is found, repaints displayImage for
    // it. Without a detection the picture is left as it was.
    FrameResult processFrame(const cv::Mat& frame);

private:
    BlobTracker tracker_;
    IplImage* displayImage_;
};
