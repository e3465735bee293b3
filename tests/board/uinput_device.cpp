// A device made with uinput for the board's checks: the set-up a keyboard and a game pad share.
#include "uinput_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Makes a virtual input device through /dev/uinput: event types and keys are enabled first, then
// the device is described and created. The enabling has to come before UI_DEV_CREATE, and the
// descriptor must stay open as long as the device is wanted, since closing it removes the device.
constexpr unsigned short kVendor = 0x1234;

}  // namespace

int createUinputDevice(const UinputDescription& description, std::string& error) {
    error.clear();
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("/dev/uinput: ") + std::strerror(errno);
        return fd;
    }
    for (int type : description.events) ioctl(fd, UI_SET_EVBIT, type);
    for (int key : description.keys) ioctl(fd, UI_SET_KEYBIT, key);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = kVendor;
    setup.id.product = description.product;
    // The zeroed struct and the size less one keep the name terminated; a longer name is cut.
    std::strncpy(setup.name, description.name, sizeof setup.name - 1);
    if (ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0)
        error = std::string(description.what) + ": " + std::strerror(errno);
    return fd;
}

void destroyUinputDevice(int fd) {
    if (fd < 0) return;
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
}
