// SDL's defaults, camera 0 and joystick 0, stop requests, and the capture loop's pace and freshness.
#include "driver.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <SDL.h>
#include <opencv2/core/utils/logger.hpp>

#include "common.h"

namespace {

constexpr int kQuitButtons = 16;  // buttons 0 to 15 end the program; higher ones are never read
// The loop's period: frames start at least this far apart, about 30 a second.
constexpr long kLoopPeriodNs = 33'000'000;
// Assumed when the camera does not say its frame rate.
constexpr double kDefaultCameraPeriodMs = 1000.0 / 30;
// A frame is passed over for a newer one at most this many times per loop
// period: more than the capture's buffers (OpenCV asks for 4), so the drain
// always reaches the newest, yet it ends should a camera's clock run odd.
constexpr int kMaxPassedOver = 8;
// Frame ages outside this range come from a clock other than CLOCK_MONOTONIC
// and say nothing about freshness.
constexpr double kPlausibleAgeMs = 2000.0;
// Undecodable frames are skipped until none has decoded for this long.
constexpr double kUndecodableLimitMs = 1000.0;

// While a stop is pending and the capture waits, SIGALRM comes this often.
constexpr long kWakeupIntervalNs = 5'000'000;

volatile std::sig_atomic_t stopSignal = 0;

// A request that lands after the last check but before the capture blocks
// in select would be seen only at the next frame, or after OpenCV's 10 s
// with a stalled camera. So a request made while the capture waits also
// starts SIGALRM ticks, which interrupt that wait too. They stop as soon as
// the wait is over, before anything that must not be interrupted (SDL
// restoring the console) can run.
volatile std::sig_atomic_t inCameraWait = 0;
timer_t wakeupTimer{};
bool haveWakeupTimer = false;  // set before any handler is installed

// Installed without SA_RESTART, so a camera wait in progress (OpenCV's
// select on the device) returns at once with EINTR and the frame read gives
// up instead of waiting for the next frame.
extern "C" void recordStop(int signal) {
    const int savedErrno = errno;  // OpenCV reads errno after the wait
    stopSignal = signal;
    if (inCameraWait != 0 && haveWakeupTimer) {
        const itimerspec ticks{{0, kWakeupIntervalNs}, {0, kWakeupIntervalNs}};
        timer_settime(wakeupTimer, 0, &ticks, nullptr);
    }
    errno = savedErrno;
}

// A tick only interrupts; the pending stop request says what to do.
extern "C" void interruptWait(int) {}

void stopWakeups() {
    if (haveWakeupTimer) {
        const itimerspec off{};
        timer_settime(wakeupTimer, 0, &off, nullptr);
    }
}

// One camera dequeue (OpenCV's select and DQBUF) that a stop request always
// cuts short, wherever it lands.
bool grabUnlessStopped(cv::VideoCapture& camera) {
    inCameraWait = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool grabbed = !stopRequested() && camera.grab();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    inCameraWait = 0;
    // The ticks start only with a request; without one there is nothing to
    // stop, and a dequeue per frame costs no extra system call. A tick
    // generated before this is delivered on the way out of it.
    if (stopRequested()) {
        stopWakeups();
    }
    return grabbed;
}

double monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

timespec later(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

void catchStopRequests() {
    struct sigaction action = {};
    action.sa_handler = interruptWait;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, nullptr);
    sigevent tick = {};
    tick.sigev_notify = SIGEV_SIGNAL;
    tick.sigev_signo = SIGALRM;
    haveWakeupTimer = timer_create(CLOCK_MONOTONIC, &tick, &wakeupTimer) == 0;

    action.sa_handler = recordStop;
    // One request at a time: a second one must not race the first's timer.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

bool stopRequested() { return stopSignal != 0; }

void setSdlDefaults() {
    // Left to choose, SDL falls back to a text-mode driver that scribbles
    // over standard output and reports success.
    setenv("SDL_VIDEODRIVER", "fbcon", 0);
    // The framebuffer driver refuses to start ("Unable to open mouse") where
    // no mouse device can be read; nothing here uses a mouse.
    setenv("SDL_NOMOUSE", "1", 0);
}

JoystickOpening openJoystick() {
    JoystickOpening opening;
    opening.found = SDL_NumJoysticks() > 0;
    opening.handle = SDL_JoystickOpen(0);
    // The buttons are polled; the events SDL queues for them are never read,
    // and a full queue simply drops new ones.
    SDL_JoystickEventState(SDL_ENABLE);
    return opening;
}

bool quitButtonPressed(SDL_Joystick* joystick) {
    if (joystick == nullptr) {
        return false;
    }
    SDL_JoystickUpdate();
    for (int button = 0; button < kQuitButtons; ++button) {
        if (SDL_JoystickGetButton(joystick, button) != 0) {
            return true;
        }
    }
    return false;
}

bool openCamera(cv::VideoCapture& camera) {
    // V4L2 by name: left to choose, OpenCV tries GStreamer first, which
    // warns at every start where it cannot open the device and, where it
    // can, delivers frames through a queue of its own.
    // OpenCV's own warning for a missing camera ("can't open camera by
    // index") would stand beside camtrack's line, on the console and in the
    // journal; OPENCV_LOG_LEVEL, where set, still decides.
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    }
    camera.open(0, cv::CAP_V4L2);
    if (!camera.isOpened()) {
        return false;
    }
    camera.set(cv::CAP_PROP_FRAME_WIDTH, kCameraWidth);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, kCameraHeight);
    return true;
}

FrameSource::FrameSource(cv::VideoCapture& camera, Pacing pacing)
    : camera_(camera), pacing_(pacing) {}

bool FrameSource::waitForPace() {
    if (pacing_ == Pacing::kNone) {
        return !stopRequested();
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Paced against the previous start, not by a pause after it: a loop
    // slower than the period starts again at once. Counted from the actual
    // start, so no two starts are ever closer than the period.
    if (nextStart_.tv_sec != 0 && before(now, nextStart_)) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &nextStart_, nullptr) == EINTR) {
            if (stopRequested()) {
                return false;
            }
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    nextStart_ = later(now, kLoopPeriodNs);
    return !stopRequested();
}

// The capture dequeues the oldest frame the kernel holds; while that one is
// a camera period old or more a newer one is queued or due, so it is passed
// over. Grabbing only dequeues: nothing is decoded until retrieve.
bool FrameSource::grabNewest() {
    if (!grabUnlessStopped(camera_)) {
        return false;
    }
    for (int passed = 0; passed < kMaxPassedOver; ++passed) {
        const double age = monotonicMs() - camera_.get(cv::CAP_PROP_POS_MSEC);
        if (age < cameraPeriodMs_ || age > kPlausibleAgeMs || stopRequested()) {
            return true;
        }
        if (!grabUnlessStopped(camera_)) {
            return false;
        }
    }
    return true;
}

FrameRead FrameSource::next(cv::Mat& frame) {
    frame.release();
    if (!waitForPace()) {
        return FrameRead::kStopRequested;
    }
    if (lastGoodMs_ < 0.0) {
        lastGoodMs_ = monotonicMs();
        const double fps = camera_.get(cv::CAP_PROP_FPS);
        cameraPeriodMs_ = fps >= 1.0 && fps <= 1000.0 ? 1000.0 / fps : kDefaultCameraPeriodMs;
    }
    for (;;) {
        const bool grabbed = grabNewest();
        // An interrupted wait fails the grab too: the request decides.
        if (stopRequested()) {
            return FrameRead::kStopRequested;
        }
        if (!grabbed) {
            return FrameRead::kCameraStopped;
        }
        bool decoded = false;
        try {
            decoded = camera_.retrieve(frame) && !frame.empty();
        } catch (const cv::Exception&) {
            // OpenCV's Motion-JPEG decoding asserts on an empty payload, which
            // USB cameras do deliver: the frame is lost, not the camera.
            frame.release();
        }
        if (decoded) {
            lastGoodMs_ = monotonicMs();
            return FrameRead::kFrame;
        }
        if (monotonicMs() - lastGoodMs_ >= kUndecodableLimitMs) {
            return FrameRead::kUndecodable;
        }
    }
}
