// The environment that runs a program of this project on the stand-in camera and joystick, on an X display.
#pragma once

#include <string>
#include <vector>

// PATH, the X display through SDL's X11 driver, OpenCV's V4L2 backend only
// and both stand-ins preloaded. There is no camera until
// STANDIN_CAMERA_FRAMES is added, and no joystick until standInJoystick's
// entries are.
std::vector<std::string> standInEnvironment(const std::string& xDisplay);

// Creates the joystick's device at path and returns the entries that serve
// it, pressing its buttons as script says ("k@n": button k from frame n on).
std::vector<std::string> standInJoystick(const std::string& path, const std::string& script);
