// camtrack-console-reset: gives a virtual console back to text after a graphics program died on it (switching unlocked, text mode, translating keyboard, automatic switching).
//
//   camtrack-console-reset TTY      e.g. /dev/tty1
//
// SDL's console driver locks console switching, sets the console to graphics
// mode, its keyboard to raw key codes and its switching to process control;
// it undoes all four when it ends in order. A program killed by a signal it
// cannot handle (SIGKILL, abort) leaves them set, and the next program that
// starts on any console then waits for a switch that never happens. Run as
// root (unlocking takes CAP_SYS_TTY_CONFIG): camtrack.service runs it before
// camtrack starts and after it has ended, however it ended.
// Exit status: 0 done, 1 not done (the reason on standard error), 2 usage.
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The keyboard mode the kernel gives new consoles: Unicode unless it was
// booted with vt.default_utf8=0, as systemd's own terminal reset decides.
int translatingKeyboardMode() {
    FILE* parameter = std::fopen("/sys/module/vt/parameters/default_utf8", "re");
    int utf8 = 1;
    if (parameter != nullptr) {
        if (std::fscanf(parameter, "%d", &utf8) != 1) utf8 = 1;
        std::fclose(parameter);
    }
    return utf8 != 0 ? K_UNICODE : K_XLATE;
}

bool fails(int result, const char* path, const char* step) {
    if (result == 0) return false;
    std::fprintf(stderr, "camtrack-console-reset: %s: %s: %s\n", path, step, std::strerror(errno));
    return true;
}

// Unlocking comes first: with switching locked a console's mode may be set,
// but a switch that another program waits for would not happen.
int resetConsole(int tty, const char* path) {
    bool failed = fails(ioctl(tty, VT_UNLOCKSWITCH, 0), path, "unlocking console switching");
    vt_mode automatic{};
    automatic.mode = VT_AUTO;
    failed = fails(ioctl(tty, VT_SETMODE, &automatic), path, "automatic switching") || failed;
    failed = fails(ioctl(tty, KDSETMODE, KD_TEXT), path, "text mode") || failed;
    // A translating keyboard (set by a login or by the administrator) is left as it is.
    int keyboard = 0;
    if (ioctl(tty, KDGKBMODE, &keyboard) == 0 && keyboard != K_XLATE && keyboard != K_UNICODE) {
        failed = fails(ioctl(tty, KDSKBMODE, translatingKeyboardMode()), path, "keyboard mode") || failed;
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: camtrack-console-reset TTY\n");
        return 2;
    }
    const char* path = argv[1];
    // O_NOCTTY: the console must not become this program's controlling terminal.
    const int tty = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) {
        std::fprintf(stderr, "camtrack-console-reset: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    vt_mode mode{};
    if (ioctl(tty, VT_GETMODE, &mode) != 0) {
        std::fprintf(stderr, "camtrack-console-reset: %s is not a virtual console\n", path);
        close(tty);
        return 1;
    }
    const int status = resetConsole(tty, path);
    close(tty);
    return status;
}
