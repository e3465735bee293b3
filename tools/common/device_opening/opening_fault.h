// The tools' words for a device opening, which each tool prefixes with its name.
#pragma once

#include <optional>
#include <string>

#include "common.h"
#include "devices.h"
#include "tool_command_line.h"

// Nothing when every device opened or a stop request ended the opening,
// which the tool says in its own way if at all.
inline std::optional<std::string> openingFault(const DeviceOpening& opening) {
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

// The tool's start-up lines on standard error: noJoystick when no joystick
// opened, and why the opening failed. A joystick that opens and a stop
// request say nothing. True when every device opened.
inline bool sayOpening(const DeviceOpening& opening, const char* noJoystick) {
    if (opening.joystickReached && !opening.joystickOpened) {
        say(noJoystick);
    }
    if (const std::optional<std::string> fault = openingFault(opening)) {
        say(*fault);
    }
    return opening.step == DeviceOpening::Step::kDone;
}
