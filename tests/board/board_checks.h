// What both of the board agent's modes check with: the report lines, the expected pictures, the scene sequence.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "camtrack_process.h"
#include "common.h"
#include "frame_step.h"
#include "game_pad.h"
#include "vivid_loop.h"

namespace board {

inline const char* const kJoystickLine = "Success to open joystick\n";
inline const char* const kNoJoystickLines = "can not find joypad\nfail to open joypad\n";
inline const char* const kNoCameraLine = "Could not initialize capturing...\n";
inline const char* const kFbsetHintLine = "you should do 'fbset -xres 854 -yres 480'\n";

// Generous: under full emulation camtrack's start alone takes seconds, and the machine is shared.
constexpr double kStartTimeout = 180;
constexpr double kExitTimeout = 60;

extern std::string camtrackBinary;  // the program the agent starts itself
extern int failures;  // FAIL lines so far, carried over a reboot by the installed mode
extern int runs;      // camtrack runs started, each with its own standard-error file

// The report: "board: PASS name", "board: FAIL name: why", "board: FIGURE name: value".
void pass(const std::string& name);
void fail(const std::string& name, const std::string& why);
void figure(const std::string& name, const std::string& value);
std::string fixed(double value, int decimals = 2);
std::string quoted(const std::string& text);

double uptimeSeconds();
bool shell(const std::string& command);
// The console back to text, every console: the package's own repair.
bool resetConsole();
// The virtual console shown (VT_GETSTATE), 0 when it cannot be asked.
int activeConsole();

// One camera frame and what is known of its picture without the frame step.
struct Shot {
    std::string what;
    cv::Mat frame;
    bool changes = true;  // false: no region passes, the picture must stay
    cv::Point2d centre;   // of the winning region, camera pixels
    int grey = 0;         // the background's level, within kGreyTolerance
};

// What the screen shows, worked out with camtrack's own frame step.
class ExpectedScreen {
public:
    ExpectedScreen()
        : image_(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3)),
          step_(std::make_unique<FrameStep>(image_)) {}
    ~ExpectedScreen() {
        step_.reset();
        cvReleaseImage(&image_);
    }
    cv::Mat picture() const { return cv::cvarrToMat(image_).clone(); }
    cv::Mat after(const cv::Mat& frame) {
        step_->processFrame(frame);
        return picture();
    }

private:
    IplImage* image_;
    std::unique_ptr<FrameStep> step_;
};

cv::Mat blackFrame();
// An ellipse of 45x20 half-axes at `angle` degrees, centred at `centre` (camera pixels).
Shot ellipseShot(cv::Point centre, double angle);
// Camera to display pixels, worked out independently of the mapping module.
cv::Point displayOf(double x, double y);

bool writeFramebuffer(const cv::Mat& picture);
// Empty when the framebuffer shows exactly `expected`; else what differs.
std::string compareScreen(const cv::Mat& expected);
std::string checkCheckerboardPixels();
// Shows `frame` on the camera until camtrack has taken a frame of it.
bool showAndSettle(VividLoop& camera, CaptureWatch& watch, const cv::Mat& frame);

// camtrack started by the agent on a black screen, and what became of it.
std::unique_ptr<CamtrackProcess> startCamtrack(bool ownSession = false);
std::string errTail();
std::string describeEnd(CamtrackProcess& camtrack);
bool awaitCheckerboard(CamtrackProcess& camtrack, const std::string& scenario, double* at = nullptr);

// Every settled picture of the scene sequence, exact; false when camtrack stopped taking frames.
bool checkSequence(const std::function<std::string()>& howEnded, VividLoop& camera, CaptureWatch& watch,
                   ExpectedScreen& expected);
void checkButtons(CamtrackProcess& camtrack, VividLoop& camera, CaptureWatch& watch,
                  ExpectedScreen& expected, GamePad& pad);
void measureSteadyLoop(CamtrackProcess& camtrack, CaptureWatch& watch);
void measureLatency(CamtrackProcess& camtrack, VividLoop& camera);

}  // namespace board
