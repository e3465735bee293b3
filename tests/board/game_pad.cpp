// A game pad made with uinput.
#include "game_pad.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("/dev/uinput: ") + std::strerror(errno);
        return;
    }
    ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    for (int button = 0; button < kButtons; ++button) ioctl(fd_, UI_SET_KEYBIT, keyCode(button));
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5678;
    std::strcpy(setup.name, "camtrack board pad");
    if (ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0) {
        error_ = std::string("uinput device: ") + std::strerror(errno);
        return;
    }
    // joydev makes the node asynchronously, through devtmpfs.
    for (int i = 0; i < 500 && access(kJoystickNode, F_OK) != 0; ++i) usleep(10000);
    if (access(kJoystickNode, F_OK) != 0) error_ = std::string(kJoystickNode) + " did not appear";
}

GamePad::~GamePad() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
    for (int i = 0; i < 500 && access(kJoystickNode, F_OK) == 0; ++i) usleep(10000);
}

void GamePad::set(int button, bool pressed) {
    writeEvent(fd_, EV_KEY, keyCode(button), pressed ? 1 : 0);
    writeEvent(fd_, EV_SYN, SYN_REPORT, 0);
}
