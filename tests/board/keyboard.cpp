// A keyboard made with uinput.
#include "keyboard.h"

#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "uinput_device.h"

namespace {

const char* const kName = "camtrack board keyboard";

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
    std::vector<int> keys;
    for (int key = KEY_ESC; key <= KEY_KPDOT; ++key) keys.push_back(key);
    fd_ = createUinputDevice({kName, 0x5679, {EV_KEY, EV_REP}, keys, "uinput keyboard"}, error_);
    if (!error_.empty()) return;
    // The node comes through devtmpfs, its group through udev: settled.
    std::string handlers;
    for (int i = 0; i < 500 && (node_ = eventNode(kName, &handlers)).empty(); ++i) usleep(10000);
    for (int i = 0; i < 500 && !node_.empty() && access(node_.c_str(), F_OK) != 0; ++i) usleep(10000);
    if (node_.empty()) {
        error_ = "no event node for the keyboard: " + (handlers.empty() ? "not listed" : handlers);
    } else if (system("udevadm settle") != 0) {
        error_ = "udev does not settle";
    }
}

Keyboard::~Keyboard() { destroyUinputDevice(fd_); }
