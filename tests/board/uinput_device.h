// A device made with uinput for the board's checks: the set-up a keyboard and a game pad share.
#pragma once

#include <string>
#include <vector>

// What the device is: its name, USB-style product number, event types and keys.
struct UinputDescription {
    const char* name;
    unsigned short product;     // under the board's own vendor number
    std::vector<int> events;    // EV_KEY, EV_REP...: enabled in this order
    std::vector<int> keys;      // key and button codes
    const char* what;           // how a failure to make it is told: "WHAT: <strerror>"
};

// Opens /dev/uinput and makes the device. Returns the descriptor, -1 when
// /dev/uinput cannot be opened; `error` holds the failure, else is empty. A
// descriptor whose device could not be made is still returned, for
// destroyUinputDevice.
int createUinputDevice(const UinputDescription& description, std::string& error);
// Removes the device and closes its descriptor; nothing for -1.
void destroyUinputDevice(int fd);
