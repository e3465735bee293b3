// camtrack-view: shows full screen what camtrack's camera sees and what its tracker makes of it.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "capture_loop.h"
#include "devices.h"
#include "display.h"
#include "device_opening.h"
#include "stop_requests.h"
#include "tool_command_line.h"
#include "tracker.h"
#include "tracker_view.h"
#include "tracking_types.h"

namespace {

// Frames per second over about the last second at camtrack's pace.
constexpr size_t kRateFrames = 30;

std::string usage() {
    const std::string display = std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight);
    const std::string threshold = std::to_string(static_cast<int>(kBrightThreshold));
    const std::string gate = std::to_string(static_cast<int>(kMinBlobArea));
    return "usage: camtrack-view\n"
           "\n"
           "Opens the joystick, camera 0 and the " + display + " console as camtrack does and shows,\n"
           "full screen, the camera's frame with what camtrack's tracker sees over it: every\n"
           "pixel above the threshold (grey level " + threshold + ") tinted red, every outline in yellow,\n"
           "the largest outline in green when it encloses more than " + gate + " square camera\n"
           "pixels and is tracked, in orange when it is too small, the tracked centroid's\n"
           "cross, and beside the frame the largest outline's area against the " + gate + " gate,\n"
           "the tilt, the screen position camtrack would mark and the frames per second.\n"
           "\n"
           "Any of joystick buttons 0 to 15, Ctrl-C, SIGTERM or SIGHUP ends it, and the\n"
           "console is left as camtrack leaves it. Stop camtrack first (sudo systemctl\n"
           "stop camtrack): one program at a time has the camera.\n"
           "\n"
           "  --help  shows this text\n"
           "\n"
           "Exit status: 0 ended by a button or a stop, 1 failed (as said), 2 bad arguments.\n";
}

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Frames per second over the last kRateFrames frames shown.
class FrameRate {
public:
    double tick() {
        times_.push_back(monotonicSeconds());
        if (times_.size() > kRateFrames) {
            times_.pop_front();
        }
        const double span = times_.back() - times_.front();
        return span > 0.0 ? (times_.size() - 1) / span : 0.0;
    }

private:
    std::deque<double> times_;
};

// The tracker's view as an output of the capture loop: full screen, over the display's pixels.
class ViewOutput {
public:
    explicit ViewOutput(Display& display)
        : display_(display), screen_(cv::cvarrToMat(display.image())) {
        display_.present();  // black until the first frame
    }

    bool take(const TakenFrame& frame) {
        drawTrackerView(screen_, frame.image, frame.tracking, frame.at, rate_.tick());
        return true;
    }

    bool show() {
        display_.present();
        return true;
    }

private:
    Display& display_;
    cv::Mat screen_;  // shares the display's pixels
    FrameRate rate_;
};

// Runs until a button, a stop request, a closed window or a camera fault;
// false for a fault, which it has said.
bool showFrames(Devices& devices) {
    CaptureLoop loop(devices, LoopRules{LoopRules::Sight::kEverything, true, true, nullptr});
    ViewOutput view(*devices.display());
    const LoopOutcome outcome = loop.run(view);
    if (outcome.end == LoopEnd::kCameraFault) {
        say(frameFault(outcome.read));
        return false;
    }
    return true;
}

int view() {
    cv::setNumThreads(0);  // one thread, as camtrack
    catchStopRequests();   // before SDL starts, so that SDL leaves the stop signals alone
    Devices devices(FrameSource::Pacing::kLoopPeriod);
    const DevicesStart start = startDevices(devices, "no joystick: Ctrl-C ends the view");
    if (start == DevicesStart::kNoSdl) {
        return kFailed;
    }
    const bool opened = start == DevicesStart::kOpened;
    bool ended = opened || stopRequested();
    if (opened) {
        ended = showFrames(devices);
    }
    // The display and SDL, which give the console back as camtrack does, then the camera.
    devices.releaseDisplayAndSdl();
    return ended ? kDone : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    setToolName("camtrack-view");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (isHelp(arg)) {
            return showHelp(usage());
        }
        return arg[0] == '-' ? unknownOption(arg) : badArguments("takes no arguments, not '" + arg + "'");
    }
    return view();
}
