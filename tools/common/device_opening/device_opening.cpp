// The tools' start of camtrack's devices, and their words for it.
#include "device_opening.h"

#include <optional>
#include <string>

#include "tracking_types.h"
#include "quiet_opencv_log.h"
#include "tool_command_line.h"

namespace {

// Nothing when every device opened or a stop request ended the opening,
// which the tool says in its own way if at all.
std::optional<std::string> openingFault(const DeviceOpening& opening) {
    const std::string width = std::to_string(kDisplayWidth);
    const std::string height = std::to_string(kDisplayHeight);
    switch (opening.step) {
    case DeviceOpening::Step::kDone:
    case DeviceOpening::Step::kStopRequested:
        return std::nullopt;
    case DeviceOpening::Step::kCamera:
        return "cannot open camera 0";
    case DeviceOpening::Step::kDisplay:
        return opening.display == DisplayOpening::kOtherResolution
                   ? "the console is not at " + width + "x" + height + ": set it with fbset -xres " + width +
                         " -yres " + height
                   : "cannot open the " + width + "x" + height + " screen";
    }
    return std::nullopt;
}

}  // namespace

DevicesStart startDevices(Devices& devices, const char* noJoystick) {
    if (!devices.startSdl()) {
        say(std::string("cannot start SDL: ") + devices.sdlError());
        return DevicesStart::kNoSdl;
    }
    const QuietOpenCvLog quiet;
    const DeviceOpening opening = devices.open();
    if (opening.joystickTried && !opening.joystickOpened) {
        say(noJoystick);
    }
    if (const std::optional<std::string> fault = openingFault(opening)) {
        say(*fault);
    }
    return opening.step == DeviceOpening::Step::kDone ? DevicesStart::kOpened : DevicesStart::kNotOpened;
}
