// One owner of a run's devices: the start-up order and its outcomes, the button poll, the release order.
#include "devices.h"

#include <SDL.h>

#include "joystick.h"
#include "stop_requests.h"

Devices::Devices(FrameSource::Pacing pacing, Screen screen)
    : screen_(screen), frames_(camera_, pacing) {}

Devices::~Devices() { releaseDisplayAndSdl(); }

Devices::SdlRun::~SdlRun() { SDL_Quit(); }

bool Devices::startSdl() {
    setSdlDefaults();
    const Uint32 parts = screen_ == Screen::kNone ? SDL_INIT_JOYSTICK : SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
    if (SDL_Init(parts) < 0) {
        return false;
    }
    sdl_.emplace();
    return true;
}

const char* Devices::sdlError() const { return SDL_GetError(); }

DeviceOpening Devices::open() {
    DeviceOpening opening;
    if (stopRequested()) {
        return opening;
    }
    const JoystickOpening joystick = openJoystick();
    joystick_ = joystick.handle;
    opening.joystickTried = true;
    opening.joystickFound = joystick.found;
    opening.joystickOpened = joystick.handle != nullptr;
    if (stopRequested()) {
        return opening;
    }
    if (!openCamera(camera_)) {
        opening.step = DeviceOpening::Step::kCamera;
        return opening;
    }
    if (stopRequested()) {
        return opening;
    }
    if (screen_ == Screen::kNone) {
        opening.step = DeviceOpening::Step::kDone;
        return opening;
    }
    display_.emplace();
    opening.display = display_->opening();
    if (opening.display != DisplayOpening::kOpened) {
        display_.reset();
        opening.step = DeviceOpening::Step::kDisplay;
        return opening;
    }
    opening.step = DeviceOpening::Step::kDone;
    return opening;
}

FrameRead Devices::readFrame(cv::Mat& frame) { return frames_.next(frame); }

bool Devices::buttonPressed() { return quitButtonPressed(joystick_); }

bool Devices::quitEventQueued() {
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event) != 0) {
        quit = quit || event.type == SDL_QUIT;
    }
    return quit;
}

void Devices::releaseDisplayAndSdl() {
    display_.reset();  // first: SDL_Quit takes its screen
    sdl_.reset();
    joystick_ = nullptr;
}
