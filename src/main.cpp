// camtrack: start-up, the capture loop and shutdown.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <opencv2/core.hpp>

#include "common.h"
#include "devices.h"
#include "display.h"
#include "frame_step.h"
#include "stop_requests.h"

namespace {

// Start-up lines on standard output; camera faults on standard error, so
// that standard output keeps only the status lines.
const DeviceLines kCamtrackLines = {
    stdout,
    "",
    "fail to init sdl: ",
    "can not find joypad",
    "fail to open joypad",
    "Success to open joystick",
    "Could not initialize capturing...",
    "camtrack: ",
};

// Shows the frame step's picture and tells the step it is on the screen.
void presentPicture(DisplayState& display, FrameStep& frameStep) {
    presentDisplay(display);
    frameStep.markPresented();
}

// Runs until the camera stops, a button is pressed or a stop is requested.
void runCaptureLoop(Devices& devices, FrameStep& frameStep) {
    DisplayState& display = devices.display();
    bool sizeChecked = false;
    for (;;) {
        cv::Mat frame;
        if (devices.readFrame(frame) != FrameRead::kFrame) {
            return;  // a camera fault has been said; a stop request says nothing
        }
        checkFrameSize(frame, "camtrack", sizeChecked);
        const bool changed = frameStep.processFrame(frame).changed;
        // Checked before presenting, so the frame that ends the run never
        // shows; the stop request last, so one that comes during the poll
        // counts too.
        if (devices.buttonPressed() || stopRequested()) {
            return;
        }
        // An unchanged picture is the one already on the screen (the
        // checkerboard, or the last one presented): presenting it again
        // would rewrite the whole framebuffer with the same pixels.
        if (changed) {
            presentPicture(display, frameStep);
        }
    }
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each status line shows as it is printed
    cv::setNumThreads(0);  // one thread: from 640x480 up OpenCV would start a worker per core
    Devices devices(kCamtrackLines, FrameSource::Pacing::kLoopPeriod);
    if (!devices.startSdl()) {
        exit(0);  // nothing is held yet
    }
    std::optional<FrameStep> frameStep;
    if (devices.open()) {
        frameStep.emplace(devices.display().displayImage);
        presentPicture(devices.display(), *frameStep);  // the checkerboard, before the first frame
    }
    if (frameStep && !stopRequested()) {
        runCaptureLoop(devices, *frameStep);
    }

    // One shutdown for every path, in reverse order of start-up: the display
    // and SDL, then the frame-step state, the camera last.
    devices.quitSdl();
    frameStep.reset();
    return 0;
}
