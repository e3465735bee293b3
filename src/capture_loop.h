// The capture loop: every program's one road from camera 0 to its outputs, and the rule that ends it.
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "camera.h"
#include "devices.h"
#include "tracker.h"
#include "tracking_types.h"

// One camera frame as the loop hands it to its outputs.
struct TakenFrame {
    const cv::Mat& image;       // as the camera delivered it: blue, green, red
    const TrackingDetails& tracking;  // the detection; outlines and bright pixels only under Sight::kEverything
    // The centroid on the display, only when tracking.detection.found: unrounded
    // (none on the camera's horizon line), and the pixel camtrack marks.
    std::optional<DisplayPoint> mapped;
    ScreenPoint at{0, 0};
};

// How a run of the loop ended.
enum class LoopEnd {
    kCameraFault,    // the camera failed: read says how (frameFault words it)
    kStopRequested,  // SIGTERM, SIGINT or SIGHUP
    kButton,         // a joystick button 0 to 15, under LoopRules::buttonsEnd
    kWindowClosed,   // SDL's quit event (a window closed under X11), under LoopRules::windowCloseEnds
    kOutputEnded,    // an output's take() or show() ended it
};

struct LoopOutcome {
    LoopEnd end;
    FrameRead read = FrameRead::kFrame;  // with kCameraFault
};

// What one program's loop does besides reading, tracking and mapping.
struct LoopRules {
    enum class Sight {
        kWinner,      // BlobTracker::trackBlob: camtrack's own, cheapest path
        kEverything,  // BlobTracker::trackInDetail: every outline, for a view of the tracker at work
    };
    Sight sight = Sight::kWinner;
    bool buttonsEnd = true;        // else the buttons are an output's to read
    bool windowCloseEnds = false;  // camtrack never reads SDL's queue; its tools do
    // Names the program in the warning about a first frame other than
    // 320x240; none: no warning.
    const char* warnsAs = nullptr;
};

// Reads camera 0 through the devices, tracks and maps each frame once and
// hands it to the outputs, in the order given:
//   1. every output's take(frame): it tracks its part, draws off screen,
//      measures; false ends the run at once, the frame not shown;
//   2. a joystick button, a stop request or a closed window ends the run
//      (LoopRules say which count), so the frame that ends it is never shown;
//   3. every output's show(): it presents or sends; false ends the run after
//      this frame.
// An output is any object with bool take(const TakenFrame&) and bool show();
// a new one is added where the program runs the loop.
class CaptureLoop {
public:
    CaptureLoop(Devices& devices, LoopRules rules) : devices_(devices), rules_(rules) {}

    template <typename... Outputs>
    LoopOutcome run(Outputs&... outputs) {
        for (;;) {
            cv::Mat image;
            const FrameRead read = devices_.readFrame(image);
            if (read != FrameRead::kFrame) {
                return {read == FrameRead::kStopRequested ? LoopEnd::kStopRequested
                                                          : LoopEnd::kCameraFault,
                        read};
            }
            const TakenFrame frame = track(image);
            bool goOn = true;
            ((goOn = goOn && outputs.take(frame)), ...);
            if (!goOn) {
                return {LoopEnd::kOutputEnded};
            }
            if (const std::optional<LoopEnd> end = endBeforeShowing()) {
                return {*end};
            }
            ((goOn = outputs.show() && goOn), ...);
            if (!goOn) {
                return {LoopEnd::kOutputEnded};
            }
        }
    }

private:
    TakenFrame track(const cv::Mat& image);
    std::optional<LoopEnd> endBeforeShowing();

    Devices& devices_;
    LoopRules rules_;
    BlobTracker tracker_;
    TrackingDetails tracking_;  // the current frame's, reused
    bool sizeChecked_ = false;
};
