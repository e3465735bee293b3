// camtrack: start-up, the capture loop and shutdown.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <SDL.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "common.h"
#include "display.h"
#include "overlay.h"

namespace {

constexpr int kQuitButtons = 16;  // buttons 0 to 15 end the program; higher ones are never read
// A real sleep, not cv::waitKey: without an open window waitKey returns at
// once, and the loop must stay at about 30 frames a second.
constexpr std::chrono::milliseconds kFramePause(33);

// Returns joystick 0, or null without one; either way the loop can run.
SDL_Joystick* openJoystick() {
    if (SDL_NumJoysticks() < 1) {
        puts("can not find joypad");
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(0);
    if (joystick == nullptr) {
        puts("fail to open joypad");
    } else {
        puts("Success to open joystick");
    }
    return joystick;
}

bool openCamera(cv::VideoCapture& camera) {
    camera.open(0);
    if (!camera.isOpened()) {
        puts("Could not initialize capturing...");
        return false;
    }
    // A camera that ignores the request is used at the size it delivers.
    camera.set(cv::CAP_PROP_FRAME_WIDTH, kCameraWidth);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, kCameraHeight);
    return true;
}

// Bit i is set when button i reads pressed.
uint16_t pressedButtons(SDL_Joystick* joystick) {
    if (joystick == nullptr) {
        return 0;
    }
    SDL_JoystickUpdate();
    uint16_t mask = 0;
    for (int button = 0; button < kQuitButtons; ++button) {
        if (SDL_JoystickGetButton(joystick, button) != 0) {
            mask |= static_cast<uint16_t>(1u << button);
        }
    }
    return mask;
}

// Runs until the camera delivers an empty frame or a button is pressed.
void runCaptureLoop(cv::VideoCapture& camera, FrameStep& frameStep, DisplayState& display,
                    SDL_Joystick* joystick) {
    for (;;) {
        cv::Mat frame;
        camera >> frame;
        if (frame.empty()) {
            return;
        }
        frameStep.processFrame(frame);
        // Polled before presenting, so the frame that ends the run never shows.
        if (pressedButtons(joystick) != 0) {
            return;
        }
        presentDisplay(display);
        std::this_thread::sleep_for(kFramePause);
    }
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each status line shows as it is printed
    cv::setNumThreads(0);  // one thread: from 640x480 up OpenCV would start a worker per core
    // Unless told otherwise, SDL drives the framebuffer console this program is
    // for: left to choose, it falls back to a text-mode driver that scribbles
    // over standard output and reports success.
    setenv("SDL_VIDEODRIVER", "fbcon", 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        printf("fail to init sdl: %s\n", SDL_GetError());
        exit(0);
    }
    // Closed by SDL_Quit. The buttons are polled; the events SDL queues for
    // them are never read, and a full queue simply drops new ones.
    SDL_Joystick* joystick = openJoystick();
    SDL_JoystickEventState(SDL_ENABLE);

    cv::VideoCapture camera;
    if (!openCamera(camera)) {
        SDL_Quit();
        return 0;
    }
    DisplayState display;
    if (!openDisplay(display)) {
        SDL_Quit();
        return 0;
    }
    {
        FrameStep frameStep(display.displayImage);
        runCaptureLoop(camera, frameStep, display, joystick);
        closeDisplay(display);
        SDL_Quit();
    }  // the frame-step state goes here, after SDL_Quit
    return 0;  // and the camera last
}
