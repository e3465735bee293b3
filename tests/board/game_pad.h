// A game pad made with uinput: the kernel's joystick device (/dev/input/js0) presses its buttons.
#pragma once

#include <string>

class GamePad {
public:
    // Buttons 0 to 14 are the pad's face and shoulder buttons (BTN_SOUTH to
    // BTN_THUMBR), 15 onwards BTN_TRIGGER_HAPPY1...: joydev numbers them in
    // key-code order, so button i here is button i of the joystick API.
    static constexpr int kButtons = 20;

    GamePad();
    // Removes the device, and with it /dev/input/js0.
    ~GamePad();
    GamePad(const GamePad&) = delete;
    GamePad& operator=(const GamePad&) = delete;

    // Whether the device exists and its joystick node appeared.
    bool ok() const { return fd_ >= 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    void set(int button, bool pressed);

private:
    int fd_ = -1;
    std::string error_;
};
