// The devices of one run, opened, polled and released alike by camtrack and its live calibration.
#pragma once

#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "camera.h"
#include "display.h"

struct _SDL_Joystick;  // SDL 1.2's SDL_Joystick; only SDL itself looks inside

// How opening the devices went, step by step, for each program to word.
struct DeviceOpening {
    enum class Step {
        kDone,           // everything opened
        kStopRequested,  // a stop request came before the next step
        kCamera,         // camera 0 did not open
        kDisplay,        // the display did not open: see display
    };
    Step step = Step::kStopRequested;
    // The joystick's outcome, once opening it was tried.
    bool joystickTried = false;
    bool joystickFound = false;   // one is attached at all
    bool joystickOpened = false;  // joystick 0 opened; buttons 0 to 15 quit
    DisplayOpening display = DisplayOpening::kModeRefused;
};

// SDL (video and joystick), joystick 0, camera 0 and the display, held from
// start-up to shutdown: released the display first, then SDL with the
// joystick, the camera last (main.cpp says why).
class Devices {
public:
    // kNone: a run without a screen, on a board that may have none: SDL
    // starts only its joystick part and no display is opened.
    enum class Screen { kDisplay, kNone };
    explicit Devices(FrameSource::Pacing pacing, Screen screen = Screen::kDisplay);
    // The display and SDL unless released already, then the camera.
    ~Devices();
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    // Sets SDL's defaults and starts SDL's video (unless Screen::kNone) and joystick parts; false
    // when SDL did not start (sdlError() says why), holding nothing. Stop
    // requests are to be caught before, so that SDL leaves their signals alone.
    bool startSdl();
    const char* sdlError() const;
    // After startSdl: joystick 0, camera 0 and the display (unless
    // Screen::kNone), in that order. A
    // stop request ends it before the next step; without a joystick it goes on.
    DeviceOpening open();

    // The camera's next frame, as FrameSource::next.
    FrameRead readFrame(cv::Mat& frame);
    // Whether any of buttons 0 to 15 of joystick 0 is down now; never without one.
    bool buttonPressed();
    // Whether SDL has queued a quit event (a window closed under X11),
    // emptying its queue. camtrack never reads the queue.
    bool quitEventQueued();
    // The display, open from an open() that reached kDone until
    // releaseDisplayAndSdl(); null at every other time, and with Screen::kNone.
    Display* display() { return display_ ? &*display_ : nullptr; }

    // The first half of shutdown: the display, then SDL, which closes the
    // joystick. The camera stays until the destructor, so that whatever the
    // caller made from the display goes before it.
    void releaseDisplayAndSdl();

private:
    // SDL started, quit when this goes.
    struct SdlRun {
        SdlRun() = default;
        ~SdlRun();
        SdlRun(const SdlRun&) = delete;
        SdlRun& operator=(const SdlRun&) = delete;
    };

    Screen screen_;
    cv::VideoCapture camera_;
    FrameSource frames_;
    std::optional<SdlRun> sdl_;
    _SDL_Joystick* joystick_ = nullptr;  // null without one; closed by SDL_Quit
    std::optional<Display> display_;     // after SDL, so that it goes first
};
