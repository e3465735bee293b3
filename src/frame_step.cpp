// The frame step: track, map and draw.
#include "frame_step.h"

#include "screen_map.h"

FrameStep::FrameStep(IplImage* displayImage) : displayImage_(displayImage) {
    drawCheckerboard(displayImage_);
}

FrameResult FrameStep::processFrame(const cv::Mat& frame) {
    FrameResult result;
    result.detection = tracker_.trackBlob(frame);
    if (result.detection.found) {
        result.at = cameraToScreen(result.detection.centroid);
        drawOverlay(displayImage_, result.at, result.detection.tilt);
    }
    return result;
}
