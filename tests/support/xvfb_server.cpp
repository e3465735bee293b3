// A private Xvfb for display tests, and reading back what it shows.
#include "xvfb_server.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(ready[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        // -displayfd: the server takes a free display and writes its number there.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

cv::Mat XvfbServer::grabScreen() const {
    Display* x = XOpenDisplay(name_.c_str());
    if (x == nullptr) {
        return cv::Mat();
    }
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    XGetWindowAttributes(x, root, &attributes);
    XImage* image = XGetImage(x, root, 0, 0, attributes.width, attributes.height, AllPlanes,
                              ZPixmap);
    cv::Mat screen(attributes.height, attributes.width, CV_8UC3);
    for (int y = 0; y < attributes.height; ++y) {
        for (int xx = 0; xx < attributes.width; ++xx) {
            // Xvfb's 24-bit TrueColor: red 0xff0000, green 0x00ff00, blue 0x0000ff.
            const unsigned long pixel = XGetPixel(image, xx, y);
            screen.at<cv::Vec3b>(y, xx) = cv::Vec3b((pixel & image->blue_mask) >> 0,
                                                    (pixel & image->green_mask) >> 8,
                                                    (pixel & image->red_mask) >> 16);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(x);
    return screen;
}
