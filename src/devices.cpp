// One owner of a run's devices: the start-up order and its lines, the button poll, the camera faults' lines, the release order.
#include "devices.h"

#include <SDL.h>

#include "joystick.h"
#include "stop_requests.h"

namespace {

// What ends a run besides a stop request, which is no fault and says nothing.
const char* faultLine(FrameRead read) {
    switch (read) {
    case FrameRead::kCameraStopped:
        return "the camera stopped delivering frames";
    case FrameRead::kUndecodable:
        return "no frame from the camera could be decoded for a second";
    case FrameRead::kFrame:
    case FrameRead::kStopRequested:
        break;
    }
    return nullptr;
}

}  // namespace

Devices::Devices(const DeviceLines& lines, FrameSource::Pacing pacing)
    : lines_(lines), frames_(camera_, pacing) {}

Devices::~Devices() { quitSdl(); }

void Devices::say(const char* line) const {
    if (line != nullptr) {
        fprintf(lines_.stream, "%s%s\n", lines_.prefix, line);
    }
}

bool Devices::startSdl() {
    // Before SDL_Init, so that SDL leaves the stop signals alone.
    catchStopRequests();
    setSdlDefaults();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(lines_.stream, "%s%s%s\n", lines_.prefix, lines_.sdlFailed, SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    return true;
}

bool Devices::open() {
    if (stopRequested()) {
        return false;
    }
    const JoystickOpening joystick = openJoystick();
    if (!joystick.found) {
        say(lines_.noJoystick);
    }
    say(joystick.handle == nullptr ? lines_.joystickFailed : lines_.joystickOpened);
    joystick_ = joystick.handle;
    if (stopRequested()) {
        return false;
    }
    if (!openCamera(camera_)) {
        say(lines_.cameraFailed);
        return false;
    }
    displayOpen_ = !stopRequested() && openDisplay(display_);
    return displayOpen_;
}

FrameRead Devices::readFrame(cv::Mat& frame) {
    const FrameRead read = frames_.next(frame);
    if (const char* line = faultLine(read)) {
        fprintf(stderr, "%s%s\n", lines_.faultPrefix, line);
    }
    return read;
}

bool Devices::buttonPressed() { return quitButtonPressed(joystick_); }

bool Devices::quitEventQueued() {
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event) != 0) {
        quit = quit || event.type == SDL_QUIT;
    }
    return quit;
}

void Devices::quitSdl() {
    // The display first: SDL_Quit takes its screen.
    if (displayOpen_) {
        closeDisplay(display_);
        displayOpen_ = false;
    }
    if (sdlStarted_) {
        SDL_Quit();
        sdlStarted_ = false;
        joystick_ = nullptr;
    }
}
