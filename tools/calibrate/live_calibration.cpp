// Live calibration: one target at a time, recorded once the tracked spot holds still or a button is pressed.
#include "live_calibration.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "common.h"
#include "devices.h"
#include "display.h"
#include "opening_fault.h"
#include "overlay.h"
#include "quiet_opencv_log.h"
#include "stop_requests.h"
#include "tracker.h"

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

void say(const std::string& line) {
    std::fprintf(stderr, "camtrack-calibrate: %s\n", line.c_str());
}

// The tool's start-up lines, all on standard error: standard output carries
// the matrix. A joystick that opens and a stop request say nothing. True when
// every device opened.
bool sayOpening(const DeviceOpening& opening) {
    if (opening.joystickReached && !opening.joystickOpened) {
        say("no joystick: targets are recorded when the light holds still; Ctrl-C aborts");
    }
    if (const std::optional<std::string> fault = openingFault(opening)) {
        say(*fault);
    }
    return opening.step == DeviceOpening::Step::kDone;
}

// Everything a run holds besides the devices.
struct LiveState {
    explicit LiveState(Devices& opened) : devices(opened) {}
    Devices& devices;
    BlobTracker tracker;
    int heldFrames = 0;  // frames some button has been down without a break
};

enum class Outcome { kRecorded, kAborted, kInterrupted, kTimedOut, kCameraFault };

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

// Shows the target until its camera point is recorded or the run has to end.
Outcome watchTarget(LiveState& state, cv::Point2d target, const std::vector<PointPair>& recorded,
                    cv::Point2d& camera) {
    Hold hold;
    bool sawSpot = false;
    for (int shown = 0; shown < kTargetTimeoutFrames; ++shown) {
        cv::Mat frame;
        const FrameRead read = state.devices.readFrame(frame);
        switch (read) {
        case FrameRead::kFrame:
            break;
        case FrameRead::kStopRequested:
            return Outcome::kInterrupted;
        case FrameRead::kCameraStopped:
        case FrameRead::kUndecodable:
            say(frameFault(read));
            return Outcome::kCameraFault;
        }
        const Detection detection = state.tracker.trackBlob(frame);
        const cv::Point2d spot(detection.centroid.x, detection.centroid.y);
        if (detection.found && !nearRecorded(spot, recorded)) {
            follow(hold, spot);
            sawSpot = true;
        } else {
            hold = Hold{};
        }
        state.heldFrames = state.devices.buttonPressed() ? state.heldFrames + 1 : 0;
        if (state.heldFrames >= kAbortHoldFrames) {
            return Outcome::kAborted;
        }
        // A stop signal (Ctrl-C), or a window closed under X11.
        if (stopRequested() || state.devices.quitEventQueued()) {
            return Outcome::kInterrupted;
        }
        drawTargets(state.devices.display().image(), recorded, target, hold.frames > 0);
        state.devices.display().present();

        const bool pressed = state.heldFrames == 1;
        if (hold.frames >= kStillFrames || (pressed && hold.frames > 0)) {
            camera = hold.sum / hold.frames;
            return Outcome::kRecorded;
        }
        if (pressed) {
            say("no bright spot to record for this target");
        }
    }
    say(sawSpot ? "the spot never held still for " + std::to_string(kStillFrames) + " frames"
                : "no bright spot seen in " + std::to_string(kTargetTimeoutFrames) +
                      " frames (about 20 s): is the light on and in view?");
    return Outcome::kTimedOut;
}

bool runTargets(LiveState& state, std::vector<PointPair>& pairs) {
    const std::vector<cv::Point2d> targets = targetPoints();
    say("hold the light on each target until it turns green and moves on (about a second, or "
        "press a button); hold a button for two seconds to abort");
    for (size_t i = 0; i < targets.size(); ++i) {
        say("target " + std::to_string(i + 1) + " of " + std::to_string(targets.size()) +
            " at display " + pointText(targets[i]));
        cv::Point2d camera;
        switch (watchTarget(state, targets[i], pairs, camera)) {
        case Outcome::kRecorded:
            pairs.push_back({camera, targets[i]});
            say("recorded at camera " + pointText(camera));
            break;
        case Outcome::kAborted:
            say("aborted: a button was held for two seconds");
            return false;
        case Outcome::kInterrupted:
            say("interrupted");
            return false;
        case Outcome::kTimedOut:
            return false;  // watchTarget has said why
        case Outcome::kCameraFault:
            return false;  // reading the frame has said what
        }
    }
    return true;
}

}  // namespace

bool collectLivePairs(std::vector<PointPair>& pairs) {
    // Opened and read as camtrack does, so the points are in the pixels it
    // tracks in: the newest frame each time, undecodable ones skipped.
    // Unpaced, as the waits here are counted in frames.
    catchStopRequests();  // before SDL starts, so that SDL leaves the stop signals alone
    Devices devices(FrameSource::Pacing::kNone);
    if (!devices.startSdl()) {
        say(std::string("cannot start SDL: ") + devices.sdlError());
        return false;
    }
    bool opened = false;
    {
        const QuietOpenCvLog quiet;
        opened = sayOpening(devices.open());
    }
    if (!opened && stopRequested()) {
        say("interrupted");  // Ctrl-C during start-up
    }
    bool measured = false;
    {
        LiveState state{devices};
        if (opened) {
            drawCheckerboard(devices.display().image());  // camtrack's first picture
            devices.display().present();
            measured = runTargets(state, pairs);
        }
        devices.releaseDisplayAndSdl();
    }  // then the tracker, and the camera last
    return measured;
}
