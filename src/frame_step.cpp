// The frame step: track, map and draw, and whether the picture differs from the one presented last.
#include "frame_step.h"

#include <cstdio>

#include "screen_map.h"

FramePicture::FramePicture(IplImage* displayImage) : displayImage_(displayImage) {
    drawCheckerboard(displayImage_);
}

bool FramePicture::draw(const Detection& detection, ScreenPoint at) {
    if (detection.found) {
        drawn_ = drawOverlay(displayImage_, at, detection.tilt);
    }
    return !presentedAny_ || drawn_ != presented_;
}

void FramePicture::markPresented() {
    presented_ = drawn_;
    presentedAny_ = true;
}

void warnOfFrameSize(const cv::Mat& frame, const char* program) {
    if (frame.cols != kCameraWidth || frame.rows != kCameraHeight) {
        std::fprintf(stderr,
                     "%s: the camera delivers %dx%d frames instead of %dx%d; the marker positions "
                     "assume %dx%d\n",
                     program, frame.cols, frame.rows, kCameraWidth, kCameraHeight, kCameraWidth,
                     kCameraHeight);
    }
}

FrameStep::FrameStep(IplImage* displayImage) : picture_(displayImage) {}

FrameResult FrameStep::processFrame(const cv::Mat& frame) {
    FrameResult result;
    result.detection = tracker_.trackBlob(frame);
    if (result.detection.found) {
        result.at = cameraToScreen(result.detection.centroid);
    }
    result.changed = picture_.draw(result.detection, result.at);
    return result;
}

void FrameStep::markPresented() { picture_.markPresented(); }

void FrameStep::warnOfFrameSizeOnce(const cv::Mat& frame, const char* program) {
    if (!sizeChecked_) {
        warnOfFrameSize(frame, program);
    }
    sizeChecked_ = true;
}
