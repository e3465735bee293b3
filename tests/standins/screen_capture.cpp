// The camera stand-in's screen captures (STANDIN_CAPTURE_DIR): what the program showed, saved from the X screen.
//
// STANDIN_CAPTURE_DIR  optional. Just before application frame N is handed out, the X screen of $DISPLAY
//                      is saved as before_frame_NNN.ppm (it shows what frame N-1 produced; N = 0 shows the
//                      start-up picture) and "N <CLOCK_MONOTONIC ms>" goes into frame_times.txt.
//                      SDL_Quit saves at_quit.ppm before the real SDL_Quit runs.
// The captures are binary PPM (P6, maxval 255).
#include "screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace standin {
namespace {

unsigned channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    return unsigned(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

void saveScreen(const std::string& path) {
    static Display* display = XOpenDisplay(nullptr);
    if (!display) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "camera_standin: cannot open X display '%s'; no screen captures\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        told = true;
        return;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attr;
    XGetWindowAttributes(display, root, &attr);
    XImage* image = XGetImage(display, root, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    FILE* out = image ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "camera_standin: cannot capture the screen to %s\n", path.c_str());
        if (image) XDestroyImage(image);
        return;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", attr.width, attr.height);
    std::vector<unsigned char> row(size_t(attr.width) * 3);
    for (int y = 0; y < attr.height; ++y) {
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            row[x * 3] = channel(p, image->red_mask);
            row[x * 3 + 1] = channel(p, image->green_mask);
            row[x * 3 + 2] = channel(p, image->blue_mask);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
    XDestroyImage(image);
}

}  // namespace

void captureBeforeFrame(int n, double nowMs) {
    const char* dir = std::getenv("STANDIN_CAPTURE_DIR");
    if (!dir) return;
    static FILE* times = nullptr;  // truncated once per run, so a reused directory holds this run only
    if (!times) times = std::fopen((std::string(dir) + "/frame_times.txt").c_str(), "w");
    if (times) {
        std::fprintf(times, "%d %.3f\n", n, nowMs);
        std::fflush(times);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/before_frame_%03d.ppm", n);
    saveScreen(dir + std::string(name));
}

void captureAtQuit() {
    if (const char* dir = std::getenv("STANDIN_CAPTURE_DIR")) saveScreen(dir + std::string("/at_quit.ppm"));
}

}  // namespace standin
