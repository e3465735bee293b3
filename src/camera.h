// Camera 0: opening it, and taking its newest frame at the loop's pace.
#pragma once

#include <ctime>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// Opens camera 0 through V4L2 and asks for 320x240 frames. A camera that
// ignores the request is used at the size it delivers.
bool openCamera(cv::VideoCapture& camera);

enum class FrameRead {
    kFrame,          // frame holds the newest frame the camera has
    kStopRequested,  // a stop request came first; frame is empty
    kCameraStopped,  // the camera delivers no more frames (unplugged, stalled, ended)
    kUndecodable,    // for about a second every frame failed to decode
};

// What a read that ends a run came to, in words a program puts after its
// name; null for a frame or a stop request, which is no fault and says nothing.
const char* frameFault(FrameRead read);

// Hands out the camera's newest frame each time, at most one per loop period
// unless told not to wait.
class FrameSource {
public:
    enum class Pacing { kLoopPeriod, kNone };
    explicit FrameSource(cv::VideoCapture& camera, Pacing pacing = Pacing::kLoopPeriod);

    // Waits until one loop period after the previous call began, then takes
    // the newest frame: frames older than one camera period are passed over
    // as long as the camera holds newer ones, and frames that cannot be
    // decoded are skipped.
    FrameRead next(cv::Mat& frame);

private:
    bool waitForPace();
    bool grabNewest();

    cv::VideoCapture& camera_;
    Pacing pacing_;
    double cameraPeriodMs_ = 0.0;  // read from the camera at the first frame
    timespec nextStart_{0, 0};  // CLOCK_MONOTONIC; zero before the first frame
    double lastGoodMs_ = -1.0;  // when the last frame decoded, or the first one was asked for
};
