// Tests of camtrack-view on the stand-in camera and joystick, on a private Xvfb: what it shows, and how it ends.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ppm_file.h"
#include "screen_map.h"
#include "standin_environment.h"
#include "tool_testing.h"
#include "tracker_view.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace {

// Two bright regions, moving, the larger one first on the left, then on the right.
cv::Mat twoRegions(int i) {
    cv::Mat frame(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(20));
    // Frames 0 to 2 have the ellipse at x 70 and the circle at 250; from frame 3 on they are at
    // 230 and 90. The larger region thus changes sides in one step, and the two stay too far apart
    // to merge.
    const int big = i < 3 ? 70 : 230;
    cv::ellipse(frame, {big, 120}, {30, 45}, 20.0 * i, 0, 360, cv::Scalar::all(255), cv::FILLED);
    cv::circle(frame, {320 - big, 60 + 10 * i}, 16, cv::Scalar::all(230), cv::FILLED);
    return frame;
}

// The stand-in's events without their times.
std::vector<std::string> events(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Cuts through the first space; a line without one is kept whole, since npos + 1 wraps to
        // 0.
        const std::string event = line.substr(line.find(' ') + 1);
        // The search from 6 starts just past "frame ", so anything after the number is dropped:
        // "frame 5 rest" becomes "frame 5". Other events keep their full text.
        lines.push_back(event.rfind("frame ", 0) == 0 ? event.substr(0, event.find(' ', 6)) : event);
    }
    return lines;
}

class View : public ::testing::Test {
protected:
    View() : server_(kDisplayWidth, kDisplayHeight) {}

    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "no Xvfb";
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_EQ(mkdir((scratch_ / "captures").c_str(), 0755), 0);
    }

    // Runs the viewer to its end on this display. With no frames, STANDIN_CAMERA_FRAMES is not
    // added at all, which is how the no-camera case is made.
    ProgramRun view(const std::vector<cv::Mat>& frames, const std::vector<std::string>& settings) {
        std::vector<std::string> environment = standInEnvironment(server_.name());
        if (!frames.empty()) {
            // The stream's scope ends before the program starts, so the list is flushed and closed
            // by the time it is read.
            std::ofstream list(scratch_ / "frames.txt");
            for (size_t i = 0; i < frames.size(); ++i) {
                const std::string name = "f" + std::to_string(i) + ".ppm";
                EXPECT_TRUE(writePpm(scratch_ / name, frames[i]));
                list << name << "\n";
            }
            environment.push_back("STANDIN_CAMERA_FRAMES=" + (scratch_ / "frames.txt"));
        }
        environment.push_back("STANDIN_CAPTURE_DIR=" + (scratch_ / "captures"));
        environment.push_back("STANDIN_EVENT_LOG=" + (scratch_ / "events.txt"));
        environment.insert(environment.end(), settings.begin(), settings.end());
        return runProgram({VIEW_BINARY}, environment);
    }

    std::vector<std::string> joystick(const std::string& script) {
        return standInJoystick(scratch_ / "js0", script);
    }

    // The screen as captured ahead of frame n, so it holds the view of frame n - 1: n = 5 reads
    // before_frame_005.ppm, which shows frame 4. A file that can't be read gives an empty Mat,
    // which the caller's size check catches.
    cv::Mat screenBeforeFrame(int n) {
        char name[48];
        std::snprintf(name, sizeof name, "captures/before_frame_%03d.ppm", n);
        return cv::imread(scratch_ / name, cv::IMREAD_COLOR);
    }

    XvfbServer server_;
    ScratchDir scratch_;
};

// Compared as the very last events of a run, so anything logged after or between them fails the
// test.
const std::vector<std::string> kShutdownOrder = {"free surface", "SDL_Quit", "camera closed"};

}  // namespace

// Each frame's view is the picture drawn in this process from the tracker's
// sight of it, the figures' frame rate aside; the frame that ends the view
// is never shown, and the devices go in camtrack's order.
TEST_F(View, ShowsTheTrackersSightUntilAButtonOrAStop) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(twoRegions(i));
    }
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        int lastShown;  // the frame whose view is on the screen at the end
        std::string lastEvent;  // the event before the shutdown
    } cases[] = {
        {"button 3 from frame 5 on", joystick("3@5"), 4, "frame 5"},
        {"button 15 from frame 5 on", joystick("15@5"), 4, "frame 5"},
        {"Ctrl-C as frame 5 comes", {"STANDIN_CAMERA_SIGNAL=2@5"}, 4, "signal 2"},
        {"SIGHUP as frame 5 comes", {"STANDIN_CAMERA_SIGNAL=1@5"}, 4, "signal 1"},
        {"SIGTERM in a camera wait after frame 6", {"STANDIN_CAMERA_FAULT=stall@7", "STANDIN_CAMERA_SIGNAL=15@wait"}, 6,
         "wait interrupted"},
    };
    BlobTracker tracker;
    cv::Mat expected(kDisplayHeight, kDisplayWidth, CV_8UC3);
    // Only the columns left of kFrameAreaWidth are compared; the rest is drawn here with a fixed
    // 0.0 and would differ from the live run.
    const cv::Rect frameArea(0, 0, trackerview::kFrameAreaWidth, kDisplayHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = view(frames, c.settings);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        // Reads the first setting, so each case needs at least one, and a joystick case must have
        // the device entry first.
        const bool withJoystick = c.settings[0].rfind("SDL_JOYSTICK_DEVICE=", 0) == 0;
        EXPECT_EQ(run.err, withJoystick ? "" : "camtrack-view: no joystick: Ctrl-C ends the view\n");
        // With lastShown 4, frames 0 to 3 are checked in the captures taken before frames 1 to 4,
        // and frame 4 in the one taken at quit. That last capture proves that frame 5 never
        // reached the screen.
        for (int shown = 0; shown <= c.lastShown; ++shown) {
            const TrackingDetails sight = tracker.trackInDetail(frames[size_t(shown)]);
            ASSERT_TRUE(sight.detection.found);
            drawTrackerView(expected, frames[size_t(shown)], sight, cameraToScreen(sight.detection.centroid), 0.0);
            const cv::Mat screen = shown < c.lastShown ? screenBeforeFrame(shown + 1)
                                                       : cv::imread(scratch_ / "captures/at_quit.ppm", cv::IMREAD_COLOR);
            // Must come before the comparison: cutting frameArea out of an empty or smaller
            // picture would throw instead of failing with the frame's number.
            ASSERT_EQ(screen.size(), expected.size()) << "frame " << shown;
            EXPECT_EQ(cv::norm(screen(frameArea), expected(frameArea), cv::NORM_INF), 0) << "frame " << shown;
        }
        const std::vector<std::string> seen = events(scratch_ / "events.txt");
        std::vector<std::string> ending = {c.lastEvent};
        ending.insert(ending.end(), kShutdownOrder.begin(), kShutdownOrder.end());
        // Guards the iterator arithmetic below, which would step before the beginning of a shorter
        // log.
        ASSERT_GE(seen.size(), ending.size());
        EXPECT_EQ(std::vector<std::string>(seen.end() - ending.size(), seen.end()), ending);
        // The cases share one log path; without this, a run that logged nothing could pass on the
        // events of the case before it.
        std::remove((scratch_ / "events.txt").c_str());
    }
}

TEST_F(View, CameraFaultsAreSaidAndFailIt) {
    struct Case {
        const char* what;
        std::vector<cv::Mat> frames;
        std::vector<std::string> settings;
        std::string err;
    } cases[] = {
        {"no camera", {}, {}, "camtrack-view: no joystick: Ctrl-C ends the view\ncamtrack-view: cannot open camera 0\n"},
        {"unplugged", {twoRegions(0), twoRegions(1), twoRegions(2)}, {"STANDIN_CAMERA_FAULT=enodev@2"},
         "camtrack-view: no joystick: Ctrl-C ends the view\ncamtrack-view: the camera stopped delivering frames\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = view(c.frames, c.settings);
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared, so the order of the two lines counts and an extra
        // one fails.
        EXPECT_EQ(run.err, c.err);
    }
}
