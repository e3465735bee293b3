// Camera 0: V4L2 at 320x240, and frames taken at the loop's pace, the newest each time.
#include "camera.h"

#include <cerrno>
#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>

#include "stop_requests.h"
#include "tracking_types.h"

namespace {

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

// One camera dequeue (OpenCV's select and DQBUF) that a stop request always
// cuts short, wherever it lands.
bool grabUnlessStopped(cv::VideoCapture& camera) {
    const InterruptibleWait wait;
    return !stopRequested() && camera.grab();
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

const char* frameFault(FrameRead read) {
    switch (read) {
    case FrameRead::kCameraStopped:
        return "the camera stopped delivering frames";
    case FrameRead::kUndecodable:
        return "no frame from the camera could be decoded for a second";
    case FrameRead::kFrame:
    case FrameRead::kStopRequested:
        break;
    }
    return nullptr;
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
