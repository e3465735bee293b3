// The camera stand-in's hold on SDL's presentation: the program's own flips, updates and frees, logged and slowed.
//
// STANDIN_SLOW_FLIP_MS  optional. Every SDL_UpdateRects and SDL_Flip the program calls takes this long: a
//                       loop as slow as on an emulated board.
// The calls SDL makes itself (inside SDL_SetVideoMode, SDL_Flip, SDL_UpdateRects and SDL_Quit) are passed
// on unseen.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "event_log.h"
#include "next_function.h"
#include "screen_capture.h"

namespace {

using standin::logEvent;
using standin::nextFunction;

std::atomic<bool> inSdlQuit{false};
thread_local bool inSdlCall = false;  // inside an SDL call whose presentation calls are SDL's own

// Logs one of the program's presentation calls, slowed as asked.
void presented(const char* call) {
    static const double slowMs = std::getenv("STANDIN_SLOW_FLIP_MS") ? std::atof(std::getenv("STANDIN_SLOW_FLIP_MS")) : 0;
    logEvent("%s", call);
    if (slowMs > 0) {
        timespec pause{time_t(slowMs / 1e3), long(std::fmod(slowMs, 1e3) * 1e6)};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

extern "C" {

int SDL_Flip(void* screen) {
    static auto real = nextFunction<int (*)(void*)>("SDL_Flip");
    if (inSdlCall) return real ? real(screen) : 0;
    presented("flip");
    inSdlCall = true;
    const int result = real ? real(screen) : 0;
    inSdlCall = false;
    return result;
}

// A full-screen mode is cleared and flipped by SDL_SetVideoMode itself.
void* SDL_SetVideoMode(int width, int height, int bpp, unsigned flags) {
    static auto real = nextFunction<void* (*)(int, int, int, unsigned)>("SDL_SetVideoMode");
    inSdlCall = true;
    void* screen = real ? real(width, height, bpp, flags) : nullptr;
    inSdlCall = false;
    return screen;
}

// SDL_Flip of a screen without a back buffer updates it through here too.
void SDL_UpdateRects(void* screen, int numrects, void* rects) {
    static auto real = nextFunction<void (*)(void*, int, void*)>("SDL_UpdateRects");
    if (inSdlCall) {
        if (real) real(screen, numrects, rects);
        return;
    }
    presented("update");
    inSdlCall = true;
    if (real) real(screen, numrects, rects);
    inSdlCall = false;
}

// The program's own frees only: SDL_Quit frees its surfaces through this too.
void SDL_FreeSurface(void* surface) {
    static auto real = nextFunction<void (*)(void*)>("SDL_FreeSurface");
    if (surface && !inSdlQuit.load()) logEvent("free surface");
    if (real) real(surface);
}

void SDL_Quit(void) {
    static auto real = nextFunction<void (*)(void)>("SDL_Quit");
    logEvent("SDL_Quit");
    standin::captureAtQuit();
    inSdlQuit.store(true);
    if (real) real();
    inSdlQuit.store(false);
}

}  // extern "C"
