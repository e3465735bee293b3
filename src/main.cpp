// camtrack: start-up, the capture loop and shutdown.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <opencv2/core.hpp>

#include "camera.h"
#include "common.h"
#include "devices.h"
#include "display.h"
#include "frame_step.h"
#include "stop_requests.h"

namespace {

// camtrack's start-up lines, on standard output; a stop request says nothing.
// True when every device opened.
bool sayOpening(const DeviceOpening& opening) {
    if (opening.joystickReached) {
        if (!opening.joystickFound) {
            puts("can not find joypad");
        }
        puts(opening.joystickOpened ? "Success to open joystick" : "fail to open joypad");
    }
    switch (opening.step) {
    case DeviceOpening::Step::kDone:
        return true;
    case DeviceOpening::Step::kStopRequested:
        break;
    case DeviceOpening::Step::kCamera:
        puts("Could not initialize capturing...");
        break;
    case DeviceOpening::Step::kDisplay:
        if (opening.display == DisplayOpening::kOtherResolution) {
            printf("you should do 'fbset -xres %d -yres %d'\n", kDisplayWidth, kDisplayHeight);
        } else {
            puts("fail to open screen");
        }
        break;
    }
    return false;
}

// Shows the frame step's picture and tells the step it is on the screen.
void presentPicture(Display& display, FrameStep& frameStep) {
    display.present();
    frameStep.markPresented();
}

// Runs until the camera stops, a button is pressed or a stop is requested.
void runCaptureLoop(Devices& devices, FrameStep& frameStep) {
    Display& display = devices.display();
    for (;;) {
        cv::Mat frame;
        const FrameRead read = devices.readFrame(frame);
        if (read != FrameRead::kFrame) {
            // Camera faults on standard error, so that standard output keeps
            // only the status lines; a stop request says nothing.
            if (const char* fault = frameFault(read)) {
                fprintf(stderr, "camtrack: %s\n", fault);
            }
            return;
        }
        frameStep.checkFrameSize(frame, "camtrack");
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
    catchStopRequests();   // before SDL starts, so that SDL leaves the stop signals alone
    Devices devices(FrameSource::Pacing::kLoopPeriod);
    if (!devices.startSdl()) {
        printf("fail to init sdl: %s\n", devices.sdlError());
        exit(0);  // nothing is held yet
    }
    std::optional<FrameStep> frameStep;
    if (sayOpening(devices.open())) {
        frameStep.emplace(devices.display().image());
        presentPicture(devices.display(), *frameStep);  // the checkerboard, before the first frame
    }
    if (frameStep && !stopRequested()) {
        runCaptureLoop(devices, *frameStep);
    }

    // One shutdown for every path, in reverse order of start-up: the display
    // and SDL, then the frame-step state, the camera last.
    devices.releaseDisplayAndSdl();
    frameStep.reset();
    return 0;
}
