// The devices of one run, opened, polled and released alike by camtrack and its live calibration.
#pragma once

#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "camera.h"
#include "display.h"

struct _SDL_Joystick;  // SDL 1.2's SDL_Joystick; only SDL itself looks inside

// How a program words its start-up: where the lines go and what they say.
// A null line is not said.
struct DeviceLines {
    FILE* stream;                // where the start-up lines go
    const char* prefix;          // before each start-up line
    const char* sdlFailed;       // SDL's reason follows it
    const char* noJoystick;      // none is attached
    const char* joystickFailed;  // joystick 0 did not open
    const char* joystickOpened;
    const char* cameraFailed;
    const char* faultPrefix;  // before each camera fault's line, which goes to standard error
};

// SDL (video and joystick), joystick 0, camera 0 and the display, held from
// start-up to shutdown and released in reverse order.
class Devices {
public:
    Devices(const DeviceLines& lines, FrameSource::Pacing pacing);
    // quitSdl() unless done, then the camera.
    ~Devices();
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    // Catches stop requests, sets SDL's defaults and starts SDL. False, said:
    // SDL did not start and nothing is held.
    bool startSdl();
    // After startSdl: joystick 0, camera 0 and the display, in that order,
    // each outcome said as it comes. A stop request ends it at the next step.
    // Without a joystick it goes on; false: the camera or the display did not
    // open (the display has said why), or a stop came first.
    bool open();

    // The camera's next frame, as FrameSource::next; a camera fault is said.
    FrameRead readFrame(cv::Mat& frame);
    // Whether any of buttons 0 to 15 of joystick 0 is down now; never without one.
    bool buttonPressed();
    // Whether SDL has queued a quit event (a window closed under X11),
    // emptying its queue. camtrack never reads the queue.
    bool quitEventQueued();
    // The display, open from a successful open() until quitSdl().
    DisplayState& display() { return display_; }

    // The first half of shutdown: the display, then SDL, which closes the
    // joystick. The camera stays until the destructor, so that whatever the
    // caller made from the display goes before it.
    void quitSdl();

private:
    void say(const char* line) const;

    DeviceLines lines_;
    cv::VideoCapture camera_;
    FrameSource frames_;
    _SDL_Joystick* joystick_ = nullptr;  // null without one; closed by SDL_Quit
    DisplayState display_;
    bool sdlStarted_ = false;
    bool displayOpen_ = false;
};
