// camtrack: start-up, the capture loop and shutdown.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <opencv2/core.hpp>

#include "camera.h"
#include "capture_loop.h"
#include "devices.h"
#include "display.h"
#include "screen_output.h"
#include "stop_requests.h"
#include "tracking_types.h"

namespace {

// camtrack's start-up lines, on standard output; a stop request says nothing.
// True when every device opened.
bool sayOpening(const DeviceOpening& opening) {
    if (opening.joystickTried) {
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

// Camera faults go to standard error, so that standard output keeps only the
// status lines; every other end says nothing.
void sayLoopEnd(const LoopOutcome& outcome) {
    if (outcome.end == LoopEnd::kCameraFault) {
        fprintf(stderr, "camtrack: %s\n", frameFault(outcome.read));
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
    std::optional<CaptureLoop> loop;
    std::optional<ScreenOutput> screen;
    if (sayOpening(devices.open())) {
        loop.emplace(devices, LoopRules{LoopRules::Sight::kWinner, true, false, "camtrack"});
        screen.emplace(*devices.display());  // the checkerboard, before the first frame
    }
    if (screen && !stopRequested()) {
        sayLoopEnd(loop->run(*screen));
    }

    // One shutdown for every path, in the order camtrack's design gives: the
    // display, then SDL, whose SDL_Quit gives the console its text mode and
    // keyboard back, so that the console is the user's again before the
    // camera's release, however long that takes; then the loop's tracker
    // state; the camera last, in the devices' destructor.
    screen.reset();
    devices.releaseDisplayAndSdl();
    loop.reset();
    return 0;
}
