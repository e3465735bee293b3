// The tools' start of camtrack's devices, and their words for it, which each tool prefixes with its name.
#pragma once

#include "devices.h"

enum class DevicesStart { kNoSdl, kNotOpened, kOpened };

// Starts SDL and opens the devices as camtrack does, OpenCV's own log quiet
// meanwhile. On standard error: why SDL did not start or the opening failed,
// and noJoystick when no joystick opened. A joystick that opens and a stop
// request say nothing.
DevicesStart startDevices(Devices& devices, const char* noJoystick);
