// The environment that runs a program of this project on the stand-in camera and joystick, on an X display.
#include "standin_environment.h"

#include <fstream>

std::vector<std::string> standInEnvironment(const std::string& xDisplay) {
    // CAMERA_STANDIN, JOYSTICK_STANDIN: the stand-ins' paths, set by the build.
    return {"PATH=/usr/bin:/bin", "DISPLAY=" + xDisplay, "SDL_VIDEODRIVER=x11",
            // Only the V4L2 backend, the one a board's camera uses.
            "OPENCV_VIDEOIO_PRIORITY_GSTREAMER=0", "OPENCV_VIDEOIO_PRIORITY_FIREWIRE=0",
            "OPENCV_VIDEOIO_PRIORITY_UEYE=0", "OPENCV_VIDEOIO_PRIORITY_GPHOTO2=0",
            std::string("LD_PRELOAD=") + CAMERA_STANDIN + ":" + JOYSTICK_STANDIN};
}

std::vector<std::string> standInJoystick(const std::string& path, const std::string& script) {
    std::ofstream{path};  // SDL only needs to stat and open it
    return {"SDL_JOYSTICK_DEVICE=" + path, "STANDIN_JOYSTICK_SCRIPT=" + script};
}
