// A keyboard made with uinput.
#include "keyboard.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The event node of the input device named NAME, from its handlers in
// /proc/bus/input/devices ("H: Handlers=sysrq kbd event3"); else empty,
// with those handlers in *handlers.
std::string eventNode(const std::string& name, std::string* handlers) {
    std::ifstream devices("/proc/bus/input/devices");
    bool ours = false;
    for (std::string line; std::getline(devices, line);) {
        if (line.rfind("N: Name=", 0) == 0) ours = line == "N: Name=\"" + name + "\"";
        if (!ours || line.rfind("H: Handlers=", 0) != 0) continue;
        *handlers = line;
        std::istringstream words(line.substr(12));
        for (std::string word; words >> word;) {
            if (word.rfind("event", 0) == 0) return "/dev/input/" + word;
        }
    }
    return "";
}

}  // namespace

Keyboard::Keyboard() {
    fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("/dev/uinput: ") + std::strerror(errno);
        return;
    }
    ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    ioctl(fd_, UI_SET_EVBIT, EV_REP);
    for (int key = KEY_ESC; key <= KEY_KPDOT; ++key) ioctl(fd_, UI_SET_KEYBIT, key);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5679;
    std::strcpy(setup.name, "camtrack board keyboard");
    if (ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0) {
        error_ = std::string("uinput keyboard: ") + std::strerror(errno);
        return;
    }
    // The node comes through devtmpfs, its group through udev: settled.
    std::string handlers;
    for (int i = 0; i < 500 && (node_ = eventNode(setup.name, &handlers)).empty(); ++i) usleep(10000);
    for (int i = 0; i < 500 && !node_.empty() && access(node_.c_str(), F_OK) != 0; ++i) usleep(10000);
    if (node_.empty()) {
        error_ = "no event node for the keyboard: " + (handlers.empty() ? "not listed" : handlers);
    } else if (system("udevadm settle") != 0) {
        error_ = "udev does not settle";
    }
}

Keyboard::~Keyboard() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
}
