// What the environment asks of the stand-in camera (STANDIN_CAMERA_FORMAT, _SIZE, _FPS, _FAULT, _SIGNAL), read once.
//
// STANDIN_CAMERA_FORMAT  BGR24 (default): the frames are PPM files. YUYV or MJPG: the camera offers only that
//                        format, as common USB cameras do, and each frame file's bytes are handed out as they
//                        are (a zero-length or damaged .jpg file is a damaged frame); the size is
//                        STANDIN_CAMERA_SIZE (WxH, default 320x240).
// STANDIN_CAMERA_FPS     optional. The camera runs on its own clock from STREAMON: tick k fills the oldest
//                        buffer the application has queued with frame k of the list, time-stamped at the tick,
//                        or is lost when none is queued, as a kernel driver does. select() on the device waits
//                        for the next filled buffer. Without it every dequeue gets the next frame at once,
//                        time-stamped on the wall clock (CLOCK_REALTIME) instead of CLOCK_MONOTONIC.
// STANDIN_CAMERA_FAULT   optional. "enodev@N": once the application has N frames, dequeuing fails with ENODEV
//                        (unplugged). "stall@N": once it has N frames, no more come and select() waits out its
//                        time-out.
// STANDIN_CAMERA_SIGNAL  optional. "S@N": signal S is raised in the process as frame N is handed out, before
//                        the dequeue returns; "S@open": as /dev/video0 is opened; "S@stall": sent to the process
//                        from another thread 100 ms into the first wait of a stall; "S@wait": raised in the
//                        program's thread by select() itself as the first wait of a stall begins, after every
//                        check the program could make before waiting; "S@N+poll": raised at
//                        the first SDL_JoystickUpdate (the quit-button poll after the frame step) after
//                        frame N; it needs a joystick.
#include "camera_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

void readFault(const char* value, Settings& s) {
    char what[16] = {0};
    if (std::sscanf(value, "%15[a-z]@%d", what, &s.faultAt) != 2) return;
    if (std::strcmp(what, "enodev") == 0) s.fault = Settings::kEnodev;
    if (std::strcmp(what, "stall") == 0) s.fault = Settings::kStall;
}

void readSignal(const char* value, Settings& s) {
    char when[16] = {0};
    if (std::sscanf(value, "%d@%15s", &s.signal, when) != 2) return;
    if (std::strcmp(when, "open") == 0)
        s.signalWhen = Settings::kAtOpen;
    else if (std::strcmp(when, "stall") == 0)
        s.signalWhen = Settings::kAtStall;
    else if (std::strcmp(when, "wait") == 0)
        s.signalWhen = Settings::kAtWait;
    else {
        s.signalAt = std::atoi(when);
        if (std::strstr(when, "+poll")) s.signalWhen = Settings::kAtPoll;
    }
}

Settings fromEnvironment() {
    Settings s;
    if (const char* f = std::getenv("STANDIN_CAMERA_FORMAT")) {
        if (std::strcmp(f, "YUYV") == 0) s.format = V4L2_PIX_FMT_YUYV;
        if (std::strcmp(f, "MJPG") == 0) s.format = V4L2_PIX_FMT_MJPEG;
    }
    if (const char* z = std::getenv("STANDIN_CAMERA_SIZE")) std::sscanf(z, "%dx%d", &s.width, &s.height);
    if (const char* r = std::getenv("STANDIN_CAMERA_FPS")) s.periodMs = std::atof(r) > 0 ? 1e3 / std::atof(r) : 0;
    if (const char* f = std::getenv("STANDIN_CAMERA_FAULT")) readFault(f, s);
    if (const char* g = std::getenv("STANDIN_CAMERA_SIGNAL")) readSignal(g, s);
    return s;
}

}  // namespace

const Settings& settings() {
    static const Settings s = fromEnvironment();
    return s;
}

bool rawFrames() { return settings().format != V4L2_PIX_FMT_BGR24; }

}  // namespace standin
