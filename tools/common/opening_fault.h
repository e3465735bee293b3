// The tools' words for a device opening, which each tool prefixes with its name.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "devices.h"

// Nothing when every device opened or a stop request ended the opening,
// which the tool says in its own way if at all.
inline std::optional<std::string> openingFault(const DeviceOpening& opening) {
    switch (opening.step) {
    case DeviceOpening::Step::kDone:
    case DeviceOpening::Step::kStopRequested:
        return std::nullopt;
    case DeviceOpening::Step::kCamera:
        return "cannot open camera 0";
    case DeviceOpening::Step::kDisplay:
        return opening.display == DisplayOpening::kOtherResolution
                   ? "the console is not at 854x480: set it with fbset -xres 854 -yres 480"
                   : "cannot open the 854x480 screen";
    }
    return std::nullopt;
}

// A tool's start-up lines on standard error, each after "TOOL: ": noJoystick
// when no joystick opened, and why the opening failed. A joystick that opens
// and a stop request say nothing. True when every device opened.
inline bool sayOpening(const DeviceOpening& opening, const char* tool, const char* noJoystick) {
    if (opening.joystickTried && !opening.joystickOpened) {
        std::fprintf(stderr, "%s: %s\n", tool, noJoystick);
    }
    if (const std::optional<std::string> fault = openingFault(opening)) {
        std::fprintf(stderr, "%s: %s\n", tool, fault->c_str());
    }
    return opening.step == DeviceOpening::Step::kDone;
}
