// The frame step: track, map and draw, and whether the picture differs from the one presented last.
#include "frame_step.h"

#include <cstdio>

#include "screen_map.h"

void FrameStep::checkFrameSize(const cv::Mat& frame, const char* program) {
    if (!sizeChecked_ && (frame.cols != kCameraWidth || frame.rows != kCameraHeight)) {
        std::fprintf(stderr,
                     "%s: the camera delivers %dx%d frames instead of %dx%d; the marker positions "
                     "assume %dx%d\n",
                     program, frame.cols, frame.rows, kCameraWidth, kCameraHeight, kCameraWidth,
                     kCameraHeight);
    }
    sizeChecked_ = true;
}

FrameStep::FrameStep(IplImage* displayImage) : displayImage_(displayImage) {
    drawCheckerboard(displayImage_);
}

FrameResult FrameStep::processFrame(const cv::Mat& frame) {
    FrameResult result;
    result.detection = tracker_.trackBlob(frame);
    if (result.detection.found) {
        result.at = cameraToScreen(result.detection.centroid);
        drawn_ = drawOverlay(displayImage_, result.at, result.detection.tilt);
    }
    result.changed = !presentedAny_ || drawn_ != presented_;
    return result;
}

void FrameStep::markPresented() {
    presented_ = drawn_;
    presentedAny_ = true;
}
