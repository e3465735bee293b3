// A game pad made with uinput.
#include "game_pad.h"

#include <linux/input.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "uinput_device.h"

namespace {

constexpr int kFaceButtons = BTN_THUMBR - BTN_SOUTH + 1;  // 15
const char* const kJoystickNode = "/dev/input/js0";

int keyCode(int button) {
    return button < kFaceButtons ? BTN_SOUTH + button : BTN_TRIGGER_HAPPY1 + (button - kFaceButtons);
}

void writeEvent(int fd, int type, int code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    (void)!write(fd, &event, sizeof event);
}

}  // namespace

GamePad::GamePad() {
    std::vector<int> keys;
    for (int button = 0; button < kButtons; ++button) keys.push_back(keyCode(button));
    fd_ = createUinputDevice({"camtrack board pad", 0x5678, {EV_KEY}, keys, "uinput device"}, error_);
    if (!error_.empty()) return;
    // joydev makes the node asynchronously, through devtmpfs.
    for (int i = 0; i < 500 && access(kJoystickNode, F_OK) != 0; ++i) usleep(10000);
    if (access(kJoystickNode, F_OK) != 0) error_ = std::string(kJoystickNode) + " did not appear";
}

GamePad::~GamePad() {
    if (fd_ < 0) return;
    destroyUinputDevice(fd_);
    for (int i = 0; i < 500 && access(kJoystickNode, F_OK) == 0; ++i) usleep(10000);
}

void GamePad::set(int button, bool pressed) {
    writeEvent(fd_, EV_KEY, keyCode(button), pressed ? 1 : 0);
    writeEvent(fd_, EV_SYN, SYN_REPORT, 0);
}
