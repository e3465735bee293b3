// The board agent's checks of a running camtrack, and what every check uses: the report, the guest, the screens, the camtrack runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "camtrack_process.h"
#include "game_pad.h"
#include "guest_system.h"
#include "report.h"
#include "screens.h"
#include "tracking_types.h"
#include "vivid_loop.h"

namespace board {

inline const char* const kJoystickLine = "Success to open joystick\n";
inline const char* const kNoJoystickLines = "can not find joypad\nfail to open joypad\n";
inline const char* const kNoCameraLine = "Could not initialize capturing...\n";
inline const char* const kFbsetHintLine = "you should do 'fbset -xres 854 -yres 480'\n";

// Generous: under full emulation camtrack's start alone takes seconds, and the machine is shared.
constexpr double kStartTimeout = 180;
constexpr double kExitTimeout = 60;

// Shows `frame` on the camera until camtrack has taken a frame of it.
bool showAndSettle(VividLoop& camera, CaptureWatch& watch, const cv::Mat& frame);
// Waits for the first picture; false (and a failure) when it did not come.
bool awaitCheckerboard(CamtrackProcess& camtrack, const std::string& scenario, double* at = nullptr);

// Every settled picture of the scene sequence, exact; false when camtrack stopped taking frames.
bool checkSequence(const std::function<std::string()>& howEnded, VividLoop& camera, CaptureWatch& watch,
                   ExpectedScreen& expected);
void checkButtons(CamtrackProcess& camtrack, VividLoop& camera, CaptureWatch& watch,
                  ExpectedScreen& expected, GamePad& pad);

}  // namespace board
