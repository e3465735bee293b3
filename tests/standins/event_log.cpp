// The camera stand-in's event log (STANDIN_EVENT_LOG) and the clock it is kept on.
//
// STANDIN_EVENT_LOG  optional file: one line per event, "<CLOCK_MONOTONIC ms> <event>": "frame N K TK"
//                    (application frame N is tick K's, time-stamped TK ms), "signal S", "update"
//                    (SDL_UpdateRects), "flip" (SDL_Flip), "free surface"
//                    (SDL_FreeSurface), "SDL_Quit", "camera closed", "wait interrupted", "wait timed out"
//                    (how a select() on the camera that had to wait ended, when not with a frame). "update"
//                    and "flip" are the program's own calls, not those SDL makes inside SDL_SetVideoMode,
//                    SDL_Flip or SDL_UpdateRects.
#include "event_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace standin {

double monotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void logEvent(const char* format, ...) {
    static FILE* log = [] {
        const char* path = std::getenv("STANDIN_EVENT_LOG");
        return path ? std::fopen(path, "w") : nullptr;
    }();
    if (!log) return;
    std::fprintf(log, "%.3f ", monotonicMs());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(log, format, ap);
    va_end(ap);
    std::fputc('\n', log);
    std::fflush(log);
}

}  // namespace standin
