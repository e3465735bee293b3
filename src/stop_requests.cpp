// Stop requests: the signal handlers, and the wake-up timer that reaches a camera wait already under way.
#include "stop_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>

namespace {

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

InterruptibleWait::InterruptibleWait() {
    inCameraWait = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

InterruptibleWait::~InterruptibleWait() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    inCameraWait = 0;
    // The ticks start only with a request; without one there is nothing to
    // stop, and a wait per frame costs no extra system call. A tick
    // generated before this is delivered on the way out of it.
    if (stopRequested()) {
        stopWakeups();
    }
}
