// A keyboard made with uinput.
#include "keyboard.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The event node of the input device in sysfs FOLDER (/sys/devices/virtual/input/inputN), or empty.
std::string eventNode(const std::string& folder) {
    std::string node;
    if (DIR* entries = opendir(folder.c_str())) {
        for (dirent* entry; node.empty() && (entry = readdir(entries)) != nullptr;) {
            if (std::strncmp(entry->d_name, "event", 5) == 0) node = std::string("/dev/input/") + entry->d_name;
        }
        closedir(entries);
    }
    return node;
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
    char name[64] = {};
    if (ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0 ||
        ioctl(fd_, UI_GET_SYSNAME(sizeof name), name) < 0) {
        error_ = std::string("uinput keyboard: ") + std::strerror(errno);
        return;
    }
    // The node comes through devtmpfs, its group through udev: settled.
    const std::string folder = std::string("/sys/devices/virtual/input/") + name;
    for (int i = 0; i < 500 && (node_ = eventNode(folder)).empty(); ++i) usleep(10000);
    if (node_.empty()) {
        error_ = "no event node for " + folder;
    } else if (system("udevadm settle") != 0) {
        error_ = "udev does not settle";
    }
}

Keyboard::~Keyboard() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
}
