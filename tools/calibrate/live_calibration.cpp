// Live calibration: one target at a time, recorded once the tracked spot holds still or a button is pressed.
#include "live_calibration.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "capture_loop.h"
#include "devices.h"
#include "display.h"
#include "device_opening.h"
#include "overlay.h"
#include "stop_requests.h"
#include "tracking_types.h"
#include "tool_command_line.h"

namespace {

// Waits are counted in camera frames at a nominal 30 a second, not timed, so
// what is recorded depends only on what the camera delivers.
constexpr int kStillFrames = 30;           // about a second
constexpr int kAbortHoldFrames = 60;       // about two seconds
constexpr int kTargetTimeoutFrames = 600;  // about twenty seconds
constexpr double kStillRadius = 2.0;       // camera pixels a held light may wander
// Camera pixels: a spot this close to a recorded point is the light not yet
// moved on from an earlier target.
constexpr double kMinSeparation = 10.0;

// Display pixels.
constexpr int kTargetInset = 64;  // from the edges to the outer targets, within reach
constexpr int kTargetRadius = 16;
constexpr int kTargetArm = 28;  // half the cross's span
constexpr int kRecordedRadius = 4;
// Red and green both stay below the tracker's brightness level, so a camera
// that sees the display never takes a target for the light.
const cv::Scalar kTargetColour(0, 0, 255);
const cv::Scalar kHoldingColour(0, 255, 0);  // a spot is seen and held

// The sightings of one spot while it stays within kStillRadius of the first.
struct Hold {
    int frames = 0;
    cv::Point2d first;
    cv::Point2d sum;
};

// The corner targets first, in displayCorners' order, then the centre and the
// middles of the edges for the least-squares fit.
std::vector<cv::Point2d> targetPoints() {
    const double left = kTargetInset, right = kDisplayWidth - 1 - kTargetInset;
    const double top = kTargetInset, bottom = kDisplayHeight - 1 - kTargetInset;
    const double middleX = (kDisplayWidth - 1) / 2, middleY = (kDisplayHeight - 1) / 2;
    return {{left, top},        {right, top},     {left, bottom},    {right, bottom},
            {middleX, middleY}, {middleX, top},   {middleX, bottom}, {left, middleY},
            {right, middleY}};
}

bool nearRecorded(cv::Point2d spot, const std::vector<PointPair>& recorded) {
    for (const PointPair& pair : recorded) {
        if (cv::norm(spot - pair.camera) < kMinSeparation) {
            return true;
        }
    }
    return false;
}

void follow(Hold& hold, cv::Point2d spot) {
    if (hold.frames > 0 && cv::norm(spot - hold.first) <= kStillRadius) {
        ++hold.frames;
        hold.sum += spot;
    } else {
        hold = Hold{1, spot, spot};
    }
}

void drawTargets(IplImage* image, const std::vector<PointPair>& recorded, cv::Point2d target,
                 bool holding) {
    cv::Mat picture = cv::cvarrToMat(image);
    picture.setTo(cv::Scalar::all(0));
    for (const PointPair& pair : recorded) {
        cv::circle(picture, cv::Point(pair.display), kRecordedRadius, kHoldingColour, cv::FILLED);
    }
    const cv::Scalar colour = holding ? kHoldingColour : kTargetColour;
    const cv::Point centre(target);
    cv::circle(picture, centre, kTargetRadius, colour, 2);
    cv::line(picture, centre - cv::Point(kTargetArm, 0), centre + cv::Point(kTargetArm, 0), colour);
    cv::line(picture, centre - cv::Point(0, kTargetArm), centre + cv::Point(0, kTargetArm), colour);
}

// The measurement as an output of the capture loop: one target at a time,
// recorded once the tracked spot holds still or a button is pressed.
class Measurement {
public:
    Measurement(Devices& devices, std::vector<PointPair>& pairs)
        : devices_(devices), pairs_(pairs), targets_(targetPoints()) {}

    // Says how it goes and names the first target.
    void start() {
        say("hold the light on each target until it turns green and moves on (about a second, or "
            "press a button); hold a button for two seconds to abort");
        sayTarget();
    }

    // Follows the spot and the buttons; a button held for two seconds aborts.
    bool take(const TakenFrame& frame) {
        const Detection& detection = frame.tracking.detection;
        const cv::Point2d spot(detection.centroid.x, detection.centroid.y);
        if (detection.found && !nearRecorded(spot, pairs_)) {
            follow(hold_, spot);
            sawSpot_ = true;
        } else {
            hold_ = Hold{};
        }
        heldFrames_ = devices_.buttonPressed() ? heldFrames_ + 1 : 0;
        if (heldFrames_ >= kAbortHoldFrames) {
            say("aborted: a button was held for two seconds");
            return false;
        }
        return true;
    }

    // Shows the target, then records it or moves on towards its time-out.
    bool show() {
        const cv::Point2d target = targets_[pairs_.size()];
        drawTargets(devices_.display()->image(), pairs_, target, hold_.frames > 0);
        devices_.display()->present();

        const bool pressed = heldFrames_ == 1;
        if (hold_.frames >= kStillFrames || (pressed && hold_.frames > 0)) {
            const cv::Point2d camera = hold_.sum / hold_.frames;
            pairs_.push_back({camera, target});
            say("recorded at camera " + pointText(camera));
            if (complete()) {
                return false;
            }
            hold_ = Hold{};
            sawSpot_ = false;
            shown_ = 0;
            sayTarget();
            return true;
        }
        if (pressed) {
            say("no bright spot to record for this target");
        }
        if (++shown_ >= kTargetTimeoutFrames) {
            say(sawSpot_ ? "the spot never held still for " + std::to_string(kStillFrames) + " frames"
                         : "no bright spot seen in " + std::to_string(kTargetTimeoutFrames) +
                               " frames (about 20 s): is the light on and in view?");
            return false;
        }
        return true;
    }

    bool complete() const { return pairs_.size() == targets_.size(); }

private:
    void sayTarget() const {
        const size_t i = pairs_.size();
        say("target " + std::to_string(i + 1) + " of " + std::to_string(targets_.size()) +
            " at display " + pointText(targets_[i]));
    }

    Devices& devices_;
    std::vector<PointPair>& pairs_;
    const std::vector<cv::Point2d> targets_;
    Hold hold_;
    bool sawSpot_ = false;  // for the current target
    int shown_ = 0;         // frames shown for the current target
    int heldFrames_ = 0;    // frames some button has been down without a break
};

// Measures every target unless the run has to end first; says why it ended early.
bool runTargets(Devices& devices, std::vector<PointPair>& pairs) {
    // The buttons are the measurement's: they record, and abort when held.
    CaptureLoop loop(devices, LoopRules{LoopRules::Sight::kWinner, false, true, nullptr});
    Measurement measurement(devices, pairs);
    measurement.start();
    const LoopOutcome outcome = loop.run(measurement);
    switch (outcome.end) {
    case LoopEnd::kCameraFault:
        say(frameFault(outcome.read));
        return false;
    case LoopEnd::kStopRequested:
    case LoopEnd::kWindowClosed:  // a stop signal (Ctrl-C), or a window closed under X11
    case LoopEnd::kButton:
        say("interrupted");
        return false;
    case LoopEnd::kOutputEnded:
        break;  // the measurement has said how
    }
    return measurement.complete();
}

}  // namespace

bool collectLivePairs(std::vector<PointPair>& pairs) {
    // Opened and read as camtrack does, so the points are in the pixels it
    // tracks in: the newest frame each time, undecodable ones skipped.
    // Unpaced, as the waits here are counted in frames.
    catchStopRequests();  // before SDL starts, so that SDL leaves the stop signals alone
    Devices devices(FrameSource::Pacing::kNone);
    // On standard error: standard output carries the matrix.
    const DevicesStart start =
        startDevices(devices, "no joystick: targets are recorded when the light holds still; Ctrl-C aborts");
    if (start == DevicesStart::kNoSdl) {
        return false;
    }
    const bool opened = start == DevicesStart::kOpened;
    if (!opened && stopRequested()) {
        say("interrupted");  // Ctrl-C during start-up
    }
    bool measured = false;
    if (opened) {
        drawCheckerboard(devices.display()->image());  // camtrack's first picture
        devices.display()->present();
        measured = runTargets(devices, pairs);
    }
    // The loop's tracker went with runTargets, before the display and SDL;
    // the camera goes last, with the devices.
    devices.releaseDisplayAndSdl();
    return measured;
}
