// One run of the camtrack binary on the stand-in camera, with what the stand-in saw happen.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "program_run.h"
#include "tracking_types.h"

// The stand-in devices of one run: the camera, the screen, the joystick.
struct StandIns {
    std::vector<cv::Mat> frames;        // PPM frames, in order; or else
    std::vector<std::string> payloads;  // raw frame files (YUYV or Motion-JPEG), in order
    std::vector<std::string> settings;  // STANDIN_CAMERA_* and library variables, "NAME=value"
    bool camera = true;                 // false: there is no /dev/video0
    cv::Size screen{kDisplayWidth, kDisplayHeight};
    bool joystick = false;
    int buttons = 16;
    std::string script;  // the joystick stand-in's "k@n" presses
};

struct StandInOutcome {
    ProgramRun run;
    // The stand-in's events without their times, in order: "frame N", "signal S", "flip",
    // "free surface", "SDL_Quit", "camera closed".
    std::vector<std::string> events;
    std::vector<cv::Mat> beforeFrame;  // the screen as frame n was handed out
    cv::Mat atQuit;                    // the screen as SDL_Quit was called
    std::vector<double> handOutTimes;  // milliseconds, one per frame handed out
    cv::Mat screenBefore, screenAfter;  // the X screen before and after the run
};

// Runs the camtrack binary on the stand-ins, on a private Xvfb of their screen's size.
StandInOutcome runOnStandIn(const StandIns& standIns);

// DIR/STEM_NNN.EXTENSION, the stand-ins' names for the frames they hand out and the screens they save.
std::string numbered(const std::string& dir, const char* stem, size_t n, const char* extension = ".ppm");

// The screens the stand-in saved in CAPTURES as frame n = 0, 1, ... was handed out.
std::vector<cv::Mat> readScreensBeforeFrames(const std::string& captures);

// The events after the first one equal to `from` (all of them when it is absent: none).
std::vector<std::string> eventsAfter(const StandInOutcome& outcome, const std::string& from);

// What the screen shows after each frame, by the same frame step in this process:
// [0] the checkerboard, [i + 1] after frame i. An empty frame is one the program skips.
std::vector<cv::Mat> expectedPictures(const std::vector<cv::Mat>& frames);

bool samePicture(const cv::Mat& a, const cv::Mat& b);

// A black frame (the requested camera size unless told) with a filled white ellipse.
cv::Mat ellipseFrame(cv::Point centre, double angle, cv::Size size = {kCameraWidth, kCameraHeight});

// Six frames, each tracked somewhere else, so each picture differs from the last.
std::vector<cv::Mat> movingBlob();

// camtrack's start-up lines without a joystick.
extern const char* const kNoJoystick;

// Shutdown in reverse order of start-up, as far as it shows outside the
// program: the display's surface, SDL, the camera. (The images are released
// inside OpenCV, which is linked into the program.)
extern const std::vector<std::string> kShutdownOrder;

// camtrack's own lines on standard error, those starting "camtrack: ".
std::vector<std::string> ownErrorLines(const std::string& err);
