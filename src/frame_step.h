// The frame step: one camera frame tracked, its blob mapped to the screen and the picture drawn.
#pragma once

#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "common.h"
#include "overlay.h"
#include "tracker.h"

// What one frame step found and did.
struct FrameResult {
    Detection detection;
    ScreenPoint at{0, 0};  // the centroid on the display; only when detection.found
    // The picture now differs from the one last marked presented: it stays
    // so, frame after frame, until the picture is presented.
    bool changed = false;
};

// The state of the frame step for the whole capture loop.
class FrameStep {
public:
    // displayImage: 854x480 BGR, drawn into and never resized; not owned.
    // Draws the first picture, the checkerboard, which then waits to be
    // presented like any changed picture.
    explicit FrameStep(IplImage* displayImage);

    // Tracks the frame and, when a blob is found, repaints displayImage for
    // it. Without a detection the picture is left as it was.
    FrameResult processFrame(const cv::Mat& frame);

    // The picture in displayImage is now the one on the screen.
    void markPresented();

    // The compiled-in mapping assumes 320x240 camera pixels: says so on
    // standard error, after "PROGRAM: ", when the run's first frame is of
    // another size; later frames are not checked.
    void checkFrameSize(const cv::Mat& frame, const char* program);

private:
    BlobTracker tracker_;
    IplImage* displayImage_;
    // The pictures, by what fixes their pixels: the checkerboard when empty.
    std::optional<OverlayParts> drawn_;
    std::optional<OverlayParts> presented_;
    bool presentedAny_ = false;
    bool sizeChecked_ = false;  // the run's first frame has been checked
};
