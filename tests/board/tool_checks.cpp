// The tools beside camtrack on the board: a recording of vivid's loop replayed, and the tracker's view on the framebuffer.
#include "tool_checks.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "board_checks.h"
#include "camtrack_process.h"
#include "screen_map.h"
#include "tracker.h"
#include "tracker_view.h"

namespace board {
namespace {

// Runs the recorder, the replayer and the viewer as processes of their own against vivid's looped
// camera and compares what they produce with pictures worked out here. One run feeds changing
// scenes through the loop, reads the recorded PNGs back and matches the replayed ones against
// ExpectedScreen. The other compares the framebuffer with a view drawn by drawTrackerView, then
// measures the running tool and ends it. Both report through pass, fail and figure, and return
// early where the later steps would have nothing to work on.
constexpr int kRecordedFrames = 45;  // a second and a half at 30 frames/s
constexpr double kSceneSeconds = 0.4;  // each scene shown this long while recording
constexpr double kRecordTimeout = 300;  // PNG encoding is slow under full emulation
constexpr double kViewMeasureSeconds = 5;

std::string numberedPath(const char* pattern, int i) {
    char path[64];
    std::snprintf(path, sizeof path, pattern, i);
    return path;
}

// The index of the scene the frame is, pixel for pixel, or -1.
int sceneOf(const cv::Mat& frame, const std::vector<cv::Mat>& scenes) {
    for (size_t i = 0; i < scenes.size(); ++i) {
        // Size and type go first because cv::norm throws on arrays that do not match. A file
        // imread could not load gives an empty frame, which matches no scene and ends as -1.
        if (frame.size() == scenes[i].size() && frame.type() == scenes[i].type() &&
            cv::norm(frame, scenes[i], cv::NORM_INF) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Why the replay's pictures are not the frame step's over the recorded frames; empty when they are.
std::string replayDifference(const std::vector<cv::Mat>& recorded) {
    // One ExpectedScreen takes all the frames in order, since its picture carries over: a frame in
    // which no region passes has to repeat the picture before it.
    ExpectedScreen expected;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const cv::Mat picture = expected.after(recorded[i]);
        // The replay's files are numbered from 0 with five digits, the recording's with six. A
        // missing file loads as an empty picture, so its size differs and it is reported like a
        // wrong one.
        const cv::Mat replayed = cv::imread(numberedPath("/tmp/replayed/frame_%05d.png", int(i)), cv::IMREAD_COLOR);
        if (replayed.size() != picture.size() || cv::norm(replayed, picture, cv::NORM_INF) != 0) {
            return "the replay's picture of frame " + std::to_string(i) + " differs from the frame step's";
        }
    }
    return "";
}

// The areas are far apart, about 3958 pixels for the ellipse (pi * 45 * 28) and 707 for the circle
// (pi * 15 * 15), so rounding at the outlines cannot change which one is larger.
cv::Mat twoRegions() {
    cv::Mat frame = blackFrame();
    cv::ellipse(frame, cv::Point(90, 130), cv::Size(45, 28), 30, 0, 360, cv::Scalar::all(255), cv::FILLED);
    cv::circle(frame, cv::Point(240, 70), 15, cv::Scalar::all(220), cv::FILLED);
    return frame;
}

}  // namespace

void recordReplayRun() {
    const char* kName = "camtrack-record on vivid's loop, replayed";
    VividLoop camera;
    if (!camera.ok()) {
        fail(kName, camera.error());
        return;
    }
    // The scenes all differ, so a frame matches one at most. Black is also what VividLoop's
    // constructor shows, so a frame captured before the first scene arrives still counts as a
    // scene.
    const std::vector<cv::Mat> scenes = {ellipseShot({100, 100}, 30).frame, ellipseShot({220, 150}, 120).frame,
                                         twoRegions(), blackFrame()};
    camera.show(scenes[0]);
    shell("rm -rf /tmp/clip /tmp/replayed");
    auto record = startTool("/usr/bin/camtrack-record", {"/tmp/clip", "--frames", std::to_string(kRecordedFrames)});
    const double deadline = monotonicSeconds() + kRecordTimeout;
    size_t shown = 0;
    // `next` advances from the time that was due, not from now, so delays do not add up. At full
    // speed 45 frames last 1.5 s, with changes at 0.4, 0.8 and 1.2 s: scenes 1, 2 and 3 follow
    // scene 0.
    for (double next = monotonicSeconds() + kSceneSeconds; record->running() && monotonicSeconds() < deadline;) {
        if (monotonicSeconds() >= next) {
            camera.show(scenes[++shown % scenes.size()]);
            next += kSceneSeconds;
        }
        usleep(10000);
    }
    record->waitExit(kExitTimeout);
    const std::string summary = std::to_string(kRecordedFrames) + " frames (";
    // rfind from position 0 can match only at the start, so the output has to begin with "45
    // frames (".
    if (record->status() != 0 || record->out().rfind(summary, 0) != 0) {
        fail(kName, "camtrack-record " + describeEnd(*record) + ", printed " + quoted(record->out()) + errTail());
        return;
    }
    // Without " recorded" in the output, find gives npos and substr keeps the whole text.
    figure("camtrack-record on the board", record->out().substr(0, record->out().find(" recorded")));
    std::vector<cv::Mat> recorded;
    std::vector<bool> seen(scenes.size(), false);
    for (int i = 0; i < kRecordedFrames; ++i) {
        // IMREAD_UNCHANGED keeps the file's own depth and channels, so sceneOf judges what was
        // written and not a converted copy.
        const cv::Mat frame = cv::imread(numberedPath("/tmp/clip/frame_%06d.png", i), cv::IMREAD_UNCHANGED);
        const int scene = sceneOf(frame, scenes);
        if (scene < 0) {
            fail(kName, "frame " + std::to_string(i) + " of the recording is none of the scenes shown");
            return;
        }
        seen[size_t(scene)] = true;
        recorded.push_back(frame);
    }
    auto replay = startTool("/usr/bin/camtrack-replay", {"/tmp/clip/frame_%06d.png", "/tmp/replayed"});
    replay->waitExit(kRecordTimeout);
    if (replay->status() != 0) {
        fail(kName, "camtrack-replay " + describeEnd(*replay) + errTail());
        return;
    }
    const std::string why = replayDifference(recorded);
    int scenesSeen = 0;
    // Each true adds 1. At least two scenes are required because a frozen picture would pass every
    // frame's comparison above.
    for (const bool s : seen) scenesSeen += s;
    if (!why.empty()) {
        fail(kName, why);
    } else if (scenesSeen < 2) {
        fail(kName, "the recording holds one scene only");
    } else {
        pass("camtrack-record on vivid's loop: each frame a scene shown, exactly (" + std::to_string(scenesSeen) +
             " scenes); camtrack-replay of it gives the frame step's pictures");
    }
    shell("rm -rf /tmp/clip /tmp/replayed");
}

void viewRun() {
    const char* kName = "camtrack-view on two bright regions";
    VividLoop camera;
    if (!camera.ok()) {
        fail(kName, camera.error());
        return;
    }
    const cv::Mat frame = twoRegions();
    camera.show(frame);
    BlobTracker tracker;
    const TrackingDetails sight = tracker.trackInDetail(frame);
    cv::Mat expected(kDisplayHeight, kDisplayWidth, CV_8UC3);
    drawTrackerView(expected, frame, sight, cameraToScreen(sight.detection.centroid), 0.0);
    // Only the columns left of kFrameAreaWidth are compared; the rest of the drawn view is not
    // checked.
    const cv::Rect frameArea(0, 0, trackerview::kFrameAreaWidth, kDisplayHeight);

    // Blackened before the tool starts, so that a picture left by an earlier check cannot satisfy
    // the comparison.
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    auto view = startTool("/usr/bin/camtrack-view", {});
    const double until = monotonicSeconds() + kStartTimeout;
    std::string why = "no picture";
    // `why` is assigned inside the condition: empty means a match and ends the loop, while a
    // timeout or an ended tool leaves the last difference for the message.
    while (view->running() && monotonicSeconds() < until && !(why = compareScreen(expected, frameArea)).empty()) {
        usleep(200000);
    }
    if (!sight.detection.found || sight.outlines.size() != 2) {
        fail(kName, "the scene is not two regions, one tracked");
    } else if (!why.empty()) {
        fail(kName, why + "; camtrack-view " + describeEnd(*view) + errTail());
        return;
    } else {
        pass("camtrack-view on two bright regions: the tracker's sight exact, the larger one marked");
    }
    CaptureWatch watch(camera.captureNode());
    // This first result is dropped: it holds frames taken before the measurement starts, which
    // would raise the rate.
    watch.poll();
    const CamtrackProcess::CpuTime before = view->cpuSeconds();
    const double start = monotonicSeconds();
    size_t frames = 0;
    while (monotonicSeconds() - start < kViewMeasureSeconds) {
        frames += watch.poll().size();  // a taken buffer shows only until it is queued again
        usleep(1000);
    }
    const CamtrackProcess::CpuTime after = view->cpuSeconds();
    const double seconds = monotonicSeconds() - start;
    figure("camtrack-view frames taken per second", fixed(frames / seconds, 1));
    // CPU seconds gained over the seconds that really passed: 1.5 s of user and system time in 5 s
    // gives 30. Several busy threads can take it over 100.
    figure("camtrack-view CPU share, %", fixed(100 * (after.user + after.system - before.user - before.system) / seconds, 0));
    view->sendSignal(SIGTERM);
    view->waitExit(kExitTimeout);
    view->status() == 0 ? pass("camtrack-view ends on SIGTERM in order, status 0")
                        : fail("camtrack-view on SIGTERM", describeEnd(*view) + errTail());
}

}  // namespace board
