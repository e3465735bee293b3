// The frame step: one camera frame tracked, its blob mapped to the screen and the picture drawn.
#pragma once

#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "overlay.h"
#include "tracker.h"
#include "tracking_types.h"

// What one frame step found and did.
struct FrameResult {
    Detection detection;
    ScreenPoint at{0, 0};  // the centroid on the display; only when detection.found
    // The picture now differs from the one last marked presented: it stays
    // so, frame after frame, until the picture is presented.
    bool changed = false;
};

// camtrack's picture in the display image, and whether it differs from the
// one on the screen.
class FramePicture {
public:
    // displayImage: 854x480 BGR, drawn into and never resized; not owned.
    // Draws the first picture, the checkerboard, which then waits to be
    // presented like any changed picture.
    explicit FramePicture(IplImage* displayImage);

    // With a detection, repaints the image for it with the marker at `at`;
    // without one the picture is left as it was. True while the picture
    // differs from the one last marked presented.
    bool draw(const Detection& detection, ScreenPoint at);

    // The picture in the image is now the one on the screen.
    void markPresented();

private:
    IplImage* displayImage_;
    // The pictures, by what fixes their pixels: the checkerboard when empty.
    std::optional<OverlayParts> drawn_;
    std::optional<OverlayParts> presented_;
    bool presentedAny_ = false;
};

// The compiled-in mapping assumes 320x240 camera pixels: says so on standard
// error, after "PROGRAM: ", for a frame of another size.
void warnOfFrameSize(const cv::Mat& frame, const char* program);

// The frame step of a run that has no capture loop (a clip, a test): the
// tracker and camtrack's picture together.
class FrameStep {
public:
    // As FramePicture's.
    explicit FrameStep(IplImage* displayImage);

    // Tracks the frame and, when a blob is found, repaints displayImage for
    // it. Without a detection the picture is left as it was.
    FrameResult processFrame(const cv::Mat& frame);

    // The picture in displayImage is now the one on the screen.
    void markPresented();

    // As warnOfFrameSize, for the run's first frame only: later calls say nothing.
    void warnOfFrameSizeOnce(const cv::Mat& frame, const char* program);

private:
    BlobTracker tracker_;
    FramePicture picture_;
    bool sizeChecked_ = false;  // the run's first frame has been checked
};
