// The capture loop's own steps: one frame tracked and mapped, and the checks between drawing and showing.
#include "capture_loop.h"

#include "frame_step.h"
#include "screen_map.h"
#include "stop_requests.h"

TakenFrame CaptureLoop::track(const cv::Mat& image) {
    if (rules_.warnsAs != nullptr && !sizeChecked_) {
        warnOfFrameSize(image, rules_.warnsAs);
    }
    sizeChecked_ = true;
    if (rules_.sight == LoopRules::Sight::kEverything) {
        tracking_ = tracker_.trackInDetail(image);
    } else {
        tracking_.detection = tracker_.trackBlob(image);
    }
    TakenFrame frame{image, tracking_, std::nullopt, {0, 0}};
    if (tracking_.detection.found) {
        frame.mapped = cameraToDisplay(tracking_.detection.centroid);
        frame.at = nearestPixel(frame.mapped);
    }
    return frame;
}

std::optional<LoopEnd> CaptureLoop::endBeforeShowing() {
    // The stop request after the buttons, so that one made during their poll
    // counts too.
    if (rules_.buttonsEnd && devices_.buttonPressed()) {
        return LoopEnd::kButton;
    }
    if (stopRequested()) {
        return LoopEnd::kStopRequested;
    }
    if (rules_.windowCloseEnds && devices_.quitEventQueued()) {
        return LoopEnd::kWindowClosed;
    }
    return std::nullopt;
}
