// camtrack: start-up, the capture loop and shutdown.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <SDL.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "common.h"
#include "display.h"
#include "driver.h"
#include "frame_step.h"

namespace {

// Returns joystick 0, or null without one; either way the loop can run.
SDL_Joystick* openProgramJoystick() {
    const JoystickOpening joystick = openJoystick();
    if (!joystick.found) {
        puts("can not find joypad");
    }
    puts(joystick.handle == nullptr ? "fail to open joypad" : "Success to open joystick");
    return joystick.handle;
}

// Camera faults go to standard error: standard output keeps the status lines.
void say(const char* line) { fprintf(stderr, "camtrack: %s\n", line); }

// The compiled-in mapping assumes 320x240 camera pixels; said once.
void checkFrameSize(const cv::Mat& frame, bool& checked) {
    if (!checked && (frame.cols != kCameraWidth || frame.rows != kCameraHeight)) {
        fprintf(stderr,
                "camtrack: the camera delivers %dx%d frames instead of %dx%d; the marker "
                "positions assume %dx%d\n",
                frame.cols, frame.rows, kCameraWidth, kCameraHeight, kCameraWidth, kCameraHeight);
    }
    checked = true;
}

// Shows the frame step's picture and tells the step it is on the screen.
void presentPicture(DisplayState& display, FrameStep& frameStep) {
    presentDisplay(display);
    frameStep.markPresented();
}

// Runs until the camera stops, a button is pressed or a stop is requested.
void runCaptureLoop(cv::VideoCapture& camera, FrameStep& frameStep, DisplayState& display,
                    SDL_Joystick* joystick) {
    FrameSource source(camera);
    bool sizeChecked = false;
    for (;;) {
        cv::Mat frame;
        switch (source.next(frame)) {
        case FrameRead::kFrame:
            break;
        case FrameRead::kStopRequested:
            return;
        case FrameRead::kCameraStopped:
            say("the camera stopped delivering frames");
            return;
        case FrameRead::kUndecodable:
            say("no frame from the camera could be decoded for a second");
            return;
        }
        checkFrameSize(frame, sizeChecked);
        const bool changed = frameStep.processFrame(frame).changed;
        // Checked before presenting, so the frame that ends the run never
        // shows; the stop request last, so one that comes during the poll
        // counts too.
        if (quitButtonPressed(joystick) || stopRequested()) {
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
    catchStopRequests();
    setSdlDefaults();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        printf("fail to init sdl: %s\n", SDL_GetError());
        exit(0);  // nothing is held yet
    }
    // A stop request during start-up ends it at the next step.
    cv::VideoCapture camera;
    DisplayState display;
    std::optional<FrameStep> frameStep;
    SDL_Joystick* joystick = nullptr;
    if (!stopRequested()) {
        joystick = openProgramJoystick();
    }
    if (!stopRequested()) {
        if (!openCamera(camera)) {
            puts("Could not initialize capturing...");
        } else if (!stopRequested() && openDisplay(display)) {
            frameStep.emplace(display.displayImage);
            presentPicture(display, *frameStep);  // the checkerboard, before the first frame
        }
    }
    if (frameStep && !stopRequested()) {
        runCaptureLoop(camera, *frameStep, display, joystick);
    }

    // One shutdown for every path, in reverse order of start-up: the display
    // before SDL_Quit takes its screen, the frame-step state after it, the
    // camera last.
    if (frameStep) {
        closeDisplay(display);
    }
    SDL_Quit();
    frameStep.reset();
    return 0;
}
