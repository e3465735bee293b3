// The board's screens: the pictures camtrack's frames should give, the framebuffer and qemu's display compared with them.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "camtrack_process.h"
#include "frame_step.h"
#include "tracking_types.h"

namespace board {

// A loaded machine: several stale frames at seconds each.
constexpr double kSettleTimeout = 90;
// Where the background's grey is read: far from every marker the scenarios place.
inline const cv::Point kBackgroundProbe(5, 5);

// One camera frame and what is known of its picture without the frame step.
struct Shot {
    std::string what;
    cv::Mat frame;
    bool changes = true;  // false: no region passes, the picture must stay
    cv::Point2d centre;   // of the winning region, camera pixels
    int grey = 0;         // the background's level, within kGreyTolerance
};

// What the screen shows, worked out with camtrack's own frame step.
class ExpectedScreen {
public:
    ExpectedScreen()
        : image_(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3)),
          step_(std::make_unique<FrameStep>(image_)) {}
    ~ExpectedScreen() {
        step_.reset();
        cvReleaseImage(&image_);
    }
    cv::Mat picture() const { return cv::cvarrToMat(image_).clone(); }
    cv::Mat after(const cv::Mat& frame) {
        step_->processFrame(frame);
        return picture();
    }

private:
    IplImage* image_;
    std::unique_ptr<FrameStep> step_;
};

cv::Mat blackFrame();
// An ellipse of 45x20 half-axes at `angle` degrees, centred at `centre` (camera pixels).
Shot ellipseShot(cv::Point centre, double angle);
// A filled axis-aligned rectangle; passes: whether it is over the area gate.
Shot rectangleShot(const std::string& what, cv::Rect rect, bool passes);
// Camera to display pixels, worked out independently of the mapping module.
cv::Point displayOf(double x, double y);

bool writeFramebuffer(const cv::Mat& picture);
// Empty when the framebuffer shows exactly `expected`; else what differs.
std::string compareScreen(const cv::Mat& expected);
// The same within area only.
std::string compareScreen(const cv::Mat& expected, const cv::Rect& area);
// Pixels known without the frame step for the shot's picture; empty when all are right.
std::string checkKnownPixels(const Shot& shot);
std::string checkCheckerboardPixels();
// Whether qemu's display is shared with the guest (the DRM board's /share), and what differs there.
bool monitorVisible();
std::string compareMonitor(const cv::Mat& expected, const std::string& name);
// Polls until the framebuffer shows the picture while camtrack runs; when it did, or -1.
double waitForScreen(const cv::Mat& expected, CamtrackProcess& camtrack, double timeout);

}  // namespace board
