// Test stand-in joystick: preloaded into camtrack, it answers the Linux joystick (joydev) calls on the device
// named by SDL_JOYSTICK_DEVICE as joydev does and presses buttons on cue from the camera stand-in's frame count.
//
// Environment:
//   SDL_JOYSTICK_DEVICE       the one path served here. It must exist (`mknod PATH c 1 3` will do): SDL stat()s
//                             it, then opens it O_RDONLY and sets O_NONBLOCK with fcntl. The fd stays the real
//                             one, so fcntl and close need no help; ioctl and read on it are answered here.
//   STANDIN_JOYSTICK_BUTTONS  number of buttons reported, 1 to 79 (default 16). There are two axes (ABS_X,
//                             ABS_Y), always centred. The buttons are those of a game pad: key codes BTN_SOUTH
//                             to BTN_THUMBR, then BTN_TRIGGER_HAPPY1 on, as the virtual board's uinput pad has.
//   STANDIN_JOYSTICK_SCRIPT   comma-separated "k@n" or "k@n-m": button k is down once the application has
//                             received camera frame n (n = 0: down from the start), and up again once it has
//                             received frame m.
//
// Frames are counted by standinFramesHanded() from the camera stand-in, found through a weak
// reference: it resolves whichever order the two are preloaded in, and without the camera stand-in the
// count stays 0.

// The libc symbols are defined here under their own names: no fortified or
// 64-bit-offset redirections of them.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "interpose.h"

extern "C" int standinFramesHanded(void) __attribute__((weak));

namespace {

using standin::fail;
using standin::nextFunction;

const int kAxes = 2;
const unsigned char kAxisCodes[kAxes] = {ABS_X, ABS_Y};
const int kFaceButtons = BTN_THUMBR - BTN_SOUTH + 1;  // 15
const int kMaxButtons = kFaceButtons + KEY_MAX - BTN_TRIGGER_HAPPY1 + 1;  // 79: the key codes run out at KEY_MAX
const char kName[] = "Standin Gamepad";

int keyCode(int button) {
    return button < kFaceButtons ? BTN_SOUTH + button : BTN_TRIGGER_HAPPY1 + (button - kFaceButtons);
}

struct Press {
    int button, from, until;  // until < 0: never released
};

struct Config {
    std::string device;
    int buttons = 16;
    std::vector<Press> script;
};

const Config& config() {
    static const Config c = [] {
        Config c;
        if (const char* d = std::getenv("SDL_JOYSTICK_DEVICE")) c.device = d;
        if (const char* b = std::getenv("STANDIN_JOYSTICK_BUTTONS")) {
            c.buttons = std::atoi(b);
            if (c.buttons < 1 || c.buttons > kMaxButtons) {
                std::fprintf(stderr, "joystick_standin: STANDIN_JOYSTICK_BUTTONS=%s is not 1..%d, using 16\n", b,
                             kMaxButtons);
                c.buttons = 16;
            }
        }
        std::string s = std::getenv("STANDIN_JOYSTICK_SCRIPT") ? std::getenv("STANDIN_JOYSTICK_SCRIPT") : "";
        for (size_t at = 0; at < s.size();) {
            size_t end = std::min(s.find(',', at), s.size());
            std::string entry = s.substr(at, end - at);
            at = end + 1;
            Press p{-1, -1, -1};
            char tail = 0;
            int got = std::sscanf(entry.c_str(), "%d@%d-%d%c", &p.button, &p.from, &p.until, &tail);
            if (got == 2) p.until = -1;
            if ((got != 2 && got != 3) || p.button < 0 || p.button >= c.buttons || p.from < 0 ||
                (got == 3 && p.until <= p.from)) {
                std::fprintf(stderr, "joystick_standin: ignoring STANDIN_JOYSTICK_SCRIPT entry '%s'\n",
                             entry.c_str());
                continue;
            }
            c.script.push_back(p);
        }
        return c;
    }();
    return c;
}

bool isDown(int button, int frames) {
    for (const Press& p : config().script)
        if (p.button == button && (p.from == 0 || frames > p.from) && (p.until < 0 || frames <= p.until))
            return true;
    return false;
}

// One open file of the device. joydev starts every reader with a JS_EVENT_INIT snapshot of all buttons, then
// all axes, then sends only changes; a button held from the start is seen only in the snapshot.
struct Client {
    int fd;
    std::vector<signed char> button;  // state last sent; -1 until its snapshot is sent
    int axesSent = 0;
};

std::mutex mutex;
std::vector<Client> clients;
std::atomic<int> clientCount{0};

Client* find(int fd) {
    for (Client& c : clients)
        if (c.fd == fd) return &c;
    return nullptr;
}

ssize_t serveRead(Client& c, void* buf, size_t count) {
    if (count < sizeof(js_event)) return fail(EINVAL);
    int frames = standinFramesHanded ? standinFramesHanded() : 0;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    js_event e{};
    e.time = unsigned(t.tv_sec * 1000 + t.tv_nsec / 1000000);
    size_t room = count / sizeof(js_event), n = 0;
    auto emit = [&](unsigned char type, int number, int value) {
        e.type = type;
        e.number = (unsigned char)number;
        e.value = (short)value;
        std::memcpy(static_cast<char*>(buf) + n++ * sizeof e, &e, sizeof e);
    };
    for (int k = 0; k < config().buttons && n < room; ++k)
        if (c.button[k] < 0) emit(JS_EVENT_BUTTON | JS_EVENT_INIT, k, c.button[k] = isDown(k, frames));
    for (; c.axesSent < kAxes && n < room; ++c.axesSent) emit(JS_EVENT_AXIS | JS_EVENT_INIT, c.axesSent, 0);
    for (int k = 0; k < config().buttons && n < room; ++k)
        if (c.button[k] >= 0 && c.button[k] != isDown(k, frames)) emit(JS_EVENT_BUTTON, k, c.button[k] ^= 1);
    // SDL reads until nothing is left; with O_NONBLOCK that is EAGAIN (a blocking reader is not served).
    return n ? ssize_t(n * sizeof e) : fail(EAGAIN);
}

// joydev's maps, for JSIOCGAXMAP and JSIOCGBTNMAP: the input event code of each axis and button, in
// joydev's numbering (ascending codes), the rest of the array zero. joydev copies at most the request's
// size of them and returns the number of bytes copied.
int copyMap(unsigned long request, void* arg, bool buttons) {
    unsigned char axes[ABS_CNT] = {};
    std::copy(kAxisCodes, kAxisCodes + kAxes, axes);
    __u16 keys[KEY_MAX - BTN_MISC + 1] = {};
    for (int k = 0; k < config().buttons; ++k) keys[k] = __u16(keyCode(k));
    const void* map = buttons ? static_cast<const void*>(keys) : axes;
    size_t len = std::min(size_t(_IOC_SIZE(request)), buttons ? sizeof keys : sizeof axes);
    std::memcpy(arg, map, len);
    return int(len);
}

int joystickIoctl(unsigned long request, void* arg) {
    switch (request) {
    case JSIOCGVERSION:
        *static_cast<unsigned*>(arg) = JS_VERSION;
        return 0;
    case JSIOCGAXES:
        *static_cast<unsigned char*>(arg) = kAxes;
        return 0;
    case JSIOCGBUTTONS:
        *static_cast<unsigned char*>(arg) = (unsigned char)config().buttons;
        return 0;
    }
    if ((request & ~IOCSIZE_MASK) == (JSIOCGAXMAP & ~IOCSIZE_MASK)) return copyMap(request, arg, false);
    if ((request & ~IOCSIZE_MASK) == (JSIOCGBTNMAP & ~IOCSIZE_MASK)) return copyMap(request, arg, true);
    if ((request & ~IOCSIZE_MASK) == JSIOCGNAME(0)) {
        size_t len = std::min(size_t(_IOC_SIZE(request)), sizeof kName);
        std::memcpy(arg, kName, len);
        return int(len);
    }
    // joydev answers everything else with EINVAL, evdev's EVIOCGBIT/EVIOCGNAME included, which is how
    // SDL tells a joydev device from an event device.
    return fail(EINVAL);
}

int track(int fd) {
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex);
        clients.erase(std::remove_if(clients.begin(), clients.end(), [fd](const Client& c) { return c.fd == fd; }),
                      clients.end());
        clients.push_back(Client{fd, std::vector<signed char>(size_t(config().buttons), -1)});
        clientCount.store(int(clients.size()));
    }
    return fd;
}

bool isJoystick(const char* path) { return path && !config().device.empty() && config().device == path; }

int interposedOpen(const standin::OpenCall& call) {
    const int fd = standin::openNext(call);
    return isJoystick(call.path) ? track(fd) : fd;
}

int interposedIoctl(int fd, unsigned long request, void* arg) {
    if (clientCount.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        if (find(fd)) return joystickIoctl(request, arg);
    }
    return standin::ioctlNext(fd, request, arg);
}

}  // namespace

STANDIN_INTERPOSE_OPENS
STANDIN_INTERPOSE_IOCTL  // glibc declares ioctl noexcept (__THROW)

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
    static auto real = nextFunction<ssize_t (*)(int, void*, size_t)>("read");
    if (clientCount.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        if (Client* c = find(fd)) return serveRead(*c, buf, count);
    }
    return real(fd, buf, count);
}

int close(int fd) {
    static auto real = nextFunction<int (*)(int)>("close");
    if (clientCount.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        clients.erase(std::remove_if(clients.begin(), clients.end(), [fd](const Client& c) { return c.fd == fd; }),
                      clients.end());
        clientCount.store(int(clients.size()));
    }
    return real(fd);
}

}  // extern "C"
